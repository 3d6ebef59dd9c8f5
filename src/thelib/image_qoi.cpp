// QOI through the reference decoder (qoi.h), its header checked first.
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "thelib/image_decoders.hpp"

namespace qm::image {

Result<Image> decode_qoi(Bytes file) {
    constexpr size_t kHeader = 14;
    if (file.size() < kHeader || std::memcmp(file.data(), "qoif", 4) != 0) return fail("QOI: not a QOI file");
    const uint32_t width = be32(file.data() + 4);
    const uint32_t height = be32(file.data() + 8);
    const uint8_t channels = file[12];
    if (width == 0 || height == 0 || (channels != 3 && channels != 4)) return fail("QOI: invalid header");
    const Layout layout = channels == 3 ? Layout::Rgb8 : Layout::Rgba8;
    // Applied to the header's own numbers before qoi_decode allocates its output from them.
    QM_CHECK(check_decoded_size(width, height, bytes_per_pixel(layout)));
    // qoi_decode takes the length as an int.
    if (file.size() > size_t(INT_MAX)) return fail("QOI: file too large");
    qoi_desc desc{};
    // Asking for the file's own channel count makes the decoder's packing match `layout`. The
    // decoder's buffer comes from malloc, hence std::free, which also runs on the early returns
    // below.
    std::unique_ptr<void, void (*)(void*)> pixels(qoi_decode(file.data(), int(file.size()), &desc, channels), std::free);
    if (!pixels) return fail("QOI: invalid or truncated data");
    QM_TRY(Image image, Image::allocate(width, height, layout));
    // Both buffers hold width x height x channels bytes, packed without row padding.
    std::memcpy(image.pixels.data(), pixels.get(), image.pixels.size());
    return image;
}

}  // namespace qm::image
