// GIF through stb_image.
#define STBI_ONLY_GIF
#define QM_STB_FUNCTION decode_gif
#define QM_STB_NAME "GIF"
#define QM_STB_FLOAT 0
#include "thelib/image/image_decoders.hpp"

namespace qm::image::stb_format {
// LZW codes may stand for thousands of pixels each, so the pixels give no
// useful bound; but the 13-byte header, the global colour table and the
// first image's 10-byte descriptor, code size and end of data must be there
// before stb makes its canvas.
static uint64_t least_file_size(Bytes file, uint32_t, uint32_t) {
    if (file.size() < 13) return 13;
    const uint64_t table = file[10] & 0x80 ? 3u << ((file[10] & 7) + 1) : 0;
    return 13 + table + 10 + 2;
}
// stb keeps the canvas, its background (4 bytes a pixel each) and a byte of
// history a pixel.
constexpr uint32_t kWorkBytesPerPixel = 9;
}  // namespace qm::image::stb_format

#include "thelib/image/image_stb.inc"
