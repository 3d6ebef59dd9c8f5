// TGA through stb_image.
#define STBI_ONLY_TGA
#define QM_STB_FUNCTION decode_tga
#define QM_STB_NAME "TGA"
#define QM_STB_FLOAT 0
#include "thelib/image_stb.inc"
