// Radiance HDR through stb_image.
#define STBI_ONLY_HDR
#define QM_STB_FUNCTION decode_hdr
#define QM_STB_NAME "Radiance HDR"
#define QM_STB_FLOAT 1
#include <algorithm>

#include "thelib/image/image_decoders.hpp"

namespace qm::image::stb_format {
// A row is 4 bytes a pixel, or (8 to 32767 pixels wide) run-length coded: a
// 4-byte mark, then per channel runs of at most 127 pixels in 2 bytes each.
static uint64_t least_file_size(Bytes, uint32_t width, uint32_t height) {
    uint64_t flat = uint64_t(width) * 4;
    uint64_t coded = width >= 8 && width < 32768 ? 4 + 4 * 2 * ((uint64_t(width) + 126) / 127) : flat;
    return std::min(flat, coded) * height;
}
constexpr uint32_t kWorkBytesPerPixel = 0;
}  // namespace qm::image::stb_format

#include "thelib/image/image_stb.inc"
