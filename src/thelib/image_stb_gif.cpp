// GIF through stb_image.
#define STBI_ONLY_GIF
#define QM_STB_FUNCTION decode_gif
#define QM_STB_NAME "GIF"
#define QM_STB_FLOAT 0
#include "thelib/image_stb.inc"
