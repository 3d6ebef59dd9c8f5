// farbfeld: "farbfeld", width and height (big-endian 32-bit), then 16-bit
// big-endian RGBA samples row by row.
#include <cstring>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

// Reads the dimensions at offsets 8 and 12 only after the 16-byte header is known to be there.
Result<Image> decode_farbfeld(Bytes file) {
    constexpr size_t kHeader = 16;
    if (file.size() < 8 || std::memcmp(file.data(), "farbfeld", 8) != 0) return fail("farbfeld: not a farbfeld file");
    if (file.size() < kHeader) return fail("farbfeld: truncated file");
    const uint32_t width = be32(file.data() + 8);
    const uint32_t height = be32(file.data() + 12);
    if (width == 0 || height == 0) return fail("farbfeld: invalid image size");
    QM_CHECK(check_decoded_size(width, height, 8));
    const size_t bytes = size_t(width) * height * 8;
    // The subtraction cannot wrap, since the size is at least kHeader here. Bytes after the last
    // sample are ignored.
    if (file.size() - kHeader < bytes) return fail("farbfeld: truncated file: the pixel data ends early");
    QM_TRY(Image image, Image::allocate(width, height, Layout::Rgba16));
    const uint8_t* src = file.data() + kHeader;
    // Each sample takes two bytes, so bytes 0x12 0x34 are stored as the native 16-bit number
    // 0x1234, whatever the host's byte order.
    for (size_t i = 0; i < bytes / 2; ++i) {
        uint16_t v = be16(src + i * 2);
        std::memcpy(&image.pixels[i * 2], &v, 2);
    }
    return image;
}

}  // namespace qm::image
