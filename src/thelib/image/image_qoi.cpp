// QOI: a 14-byte header, chunks that each give one pixel or a run of the
// previous one, and an 8-byte end mark. Chunks that end before the last
// pixel, or a missing end mark, make a truncated file.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// Decodes a whole QOI file held in memory into RGB or RGBA pixels. The header and the smallest
// possible file size are checked before the image is allocated; then one loop turns chunks into
// pixels. Each chunk changes the current pixel or repeats it, and the pixel is then stored in a
// 64-entry table that later chunks can refer to, so chunks can only be decoded in order.
constexpr uint8_t kOpIndex = 0x00, kOpDiff = 0x40, kOpLuma = 0x80, kOpRun = 0xC0, kOpRgb = 0xFE, kOpRgba = 0xFF;
constexpr uint8_t kEndMark[8] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr size_t kHeader = 14;
constexpr uint64_t kLongestRun = 62;

Error truncated() { return fail("QOI: truncated file"); }

}  // namespace

Result<Image> decode_qoi(Bytes file) {
    if (file.size() < 4 || std::memcmp(file.data(), "qoif", 4) != 0) return fail("QOI: not a QOI file");
    if (file.size() < kHeader) return truncated();
    const uint32_t width = be32(file.data() + 4);
    const uint32_t height = be32(file.data() + 8);
    const uint8_t channels = file[12];
    if (width == 0 || height == 0 || (channels != 3 && channels != 4)) return fail("QOI: invalid header");
    const Layout layout = channels == 3 ? Layout::Rgb8 : Layout::Rgba8;
    QM_CHECK(check_decoded_size(width, height, bytes_per_pixel(layout)));
    // Every chunk gives at most a run of 62 pixels in one byte.
    const uint64_t pixels = uint64_t(width) * height;
    // Rounded up: 100 x 100 pixels need 162 run bytes, so 14 + 162 + 8 = 184 bytes. Passing this
    // check also keeps the subtraction for `end` from wrapping.
    const uint64_t least = kHeader + (pixels + kLongestRun - 1) / kLongestRun + sizeof kEndMark;
    if (file.size() < least) {
        return fail(fmt::format("QOI: truncated file: {} bytes, where a whole file of {} x {} pixels has at least {}", file.size(),
                                width, height, least));
    }
    QM_TRY(Image image, Image::allocate(width, height, layout));
    const size_t end = file.size() - sizeof kEndMark;
    size_t at = kHeader;
    uint8_t seen[64][4] = {};
    uint8_t px[4] = {0, 0, 0, 255};
    uint8_t* out = image.pixels.data();
    for (uint64_t i = 0; i < pixels;) {
        if (at >= end) return truncated();
        const uint8_t op = file[at++];
        uint64_t run = 1;
        // Tested before the two-bit tags, because 0xFE and 0xFF also carry the run tag 0xC0.
        if (op == kOpRgb || op == kOpRgba) {
            const size_t n = op == kOpRgb ? 3 : 4;
            if (end - at < n) return truncated();
            // With three bytes copied, px[3] keeps the alpha of the previous pixel.
            std::memcpy(px, &file[at], n);
            at += n;
        } else if ((op & 0xC0) == kOpIndex) {
            // The index tag is 00, so op itself is the slot, 0 to 63.
            std::memcpy(px, seen[op], 4);
        } else if ((op & 0xC0) == kOpDiff) {
            // Each two-bit field holds a change of -2 to 1, stored plus 2; the cast wraps, so 0 -
            // 1 gives 255.
            px[0] = uint8_t(px[0] + ((op >> 4) & 3) - 2);
            px[1] = uint8_t(px[1] + ((op >> 2) & 3) - 2);
            px[2] = uint8_t(px[2] + (op & 3) - 2);
        } else if ((op & 0xC0) == kOpLuma) {
            if (at >= end) return truncated();
            const uint8_t second = file[at++];
            // Green changes by -32 to 31; red and blue change by that amount plus their own -8 to
            // 7.
            const int dg = (op & 0x3F) - 32;
            px[0] = uint8_t(px[0] + dg - 8 + ((second >> 4) & 15));
            px[1] = uint8_t(px[1] + dg);
            px[2] = uint8_t(px[2] + dg - 8 + (second & 15));
        } else {  // kOpRun
            // Cut to the pixels still missing, so a long last run can't write past the image.
            run = std::min<uint64_t>((op & 0x3F) + 1, pixels - i);
        }
        // Runs are stored too: a run at the very start puts opaque black in slot 53 (255 * 11 %
        // 64).
        std::memcpy(seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
        for (uint64_t k = 0; k < run; ++k, out += channels) std::memcpy(out, px, channels);
        i += run;
    }
    if (std::memcmp(&file[end], kEndMark, sizeof kEndMark) != 0) return truncated();
    return image;
}

}  // namespace qm::image
