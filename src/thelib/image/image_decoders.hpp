// The decoders behind load_image, one per format; each takes the whole file's
// bytes, checks the header's size with check_decoded_size before allocating,
// and answers its own error texts. Only image.cpp's table calls them.
#pragma once

#include <cstdint>
#include <span>

#include "thelib/image/image.hpp"

namespace qm::image {

using Bytes = std::span<const uint8_t>;

Result<Image> decode_png(Bytes file);
Result<Image> decode_jpeg(Bytes file);
Result<Image> decode_tiff(Bytes file);
Result<Image> decode_webp(Bytes file);
Result<Image> decode_exr(Bytes file);
Result<Image> decode_bmp(Bytes file);
Result<Image> decode_gif(Bytes file);
Result<Image> decode_hdr(Bytes file);
Result<Image> decode_tga(Bytes file);
Result<Image> decode_qoi(Bytes file);
Result<Image> decode_ico(Bytes file);
Result<Image> decode_pnm(Bytes file);
Result<Image> decode_dds(Bytes file);
Result<Image> decode_farbfeld(Bytes file);

// Big-endian and little-endian readers for the decoders of our own; the
// caller has checked that the bytes are there.
inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }

}  // namespace qm::image
