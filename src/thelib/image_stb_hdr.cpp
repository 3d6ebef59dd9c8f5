// Radiance HDR through stb_image.
#define STBI_ONLY_HDR
#define QM_STB_FUNCTION decode_hdr
#define QM_STB_NAME "Radiance HDR"
#define QM_STB_FLOAT 1
#include "thelib/image_stb.inc"
