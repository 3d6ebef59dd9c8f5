// The decoders behind load_image, one per format; each takes the whole file's
// bytes, checks the header's size with check_decoded_size before allocating,
// and answers its own error texts. Only image.cpp's table calls them.
#pragma once

#include <cstdint>
#include <span>

#include "thelib/base/byte_order.hpp"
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

}  // namespace qm::image
