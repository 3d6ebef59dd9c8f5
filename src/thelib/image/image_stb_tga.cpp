// TGA through stb_image.
#define STBI_ONLY_TGA
#define QM_STB_FUNCTION decode_tga
#define QM_STB_NAME "TGA"
#define QM_STB_FLOAT 0
#include "thelib/image/image_decoders.hpp"

namespace qm::image::stb_format {
// The 18-byte header, the image id, the colour map, then the pixels: stored
// as they are, or (types 9 to 11) in packets of at most 128 pixels that each
// take a count byte and at least one pixel.
static uint64_t least_file_size(Bytes file, uint32_t width, uint32_t height) {
    if (file.size() < 18) return 18;
    const uint8_t* h = file.data();
    const uint64_t map_bytes = h[1] == 1 ? uint64_t(le16(h + 5)) * ((h[7] + 7u) / 8) : 0;
    const uint64_t pixel_bytes = (h[16] + 7u) / 8;
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t data = h[2] >= 8 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
    return 18 + h[0] + map_bytes + data;
}
constexpr uint32_t kWorkBytesPerPixel = 0;
}  // namespace qm::image::stb_format

#include "thelib/image/image_stb.inc"
