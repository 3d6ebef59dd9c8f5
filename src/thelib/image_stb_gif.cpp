// GIF through stb_image.
#define STBI_ONLY_GIF
#define QM_STB_FUNCTION decode_gif
#define QM_STB_NAME "GIF"
#define QM_STB_FLOAT 0
#include "thelib/image_decoders.hpp"

namespace qm::image::stb_format {
// LZW codes may stand for thousands of pixels each: no useful bound.
static uint64_t least_file_size(Bytes, uint32_t, uint32_t) { return 0; }
}  // namespace qm::image::stb_format

#include "thelib/image_stb.inc"
