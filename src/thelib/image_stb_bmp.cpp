// BMP through stb_image.
#define STBI_ONLY_BMP
#define QM_STB_FUNCTION decode_bmp
#define QM_STB_NAME "BMP"
#define QM_STB_FLOAT 0
#include "thelib/image_stb.inc"
