// ICO: the largest image of the directory (then the deepest colour), stored
// either as a PNG file or as a BMP bitmap without its file header whose
// height counts the colour rows and the 1-bit transparency mask together.
#include <cstring>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

struct Entry {
    uint32_t offset = 0, size = 0;
    uint64_t area = 0;
    uint16_t bpp = 0;
};

// Colour rows through the BMP decoder: a file header is put in front and the
// height halved; the mask rows that follow are applied here.
Result<Image> decode_dib(Bytes dib) {
    if (dib.size() < 40) return fail("ICO: truncated file: the bitmap header ends early");
    const uint32_t header = le32(dib.data());
    const int32_t width = int32_t(le32(dib.data() + 4));
    const int32_t height2 = int32_t(le32(dib.data() + 8));
    const uint16_t bpp = le16(dib.data() + 14);
    if (header < 40 || header > dib.size() || width <= 0 || height2 <= 0 || height2 % 2 != 0) {
        return fail("ICO: invalid bitmap header");
    }
    const uint32_t height = uint32_t(height2) / 2;
    uint32_t colours = bpp <= 8 ? le32(dib.data() + 32) : 0;
    if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
    const uint64_t colour_start = uint64_t(header) + uint64_t(colours) * 4;
    QM_CHECK(check_decoded_size(uint32_t(width), height, 4));
    std::vector<uint8_t> bmp(14 + dib.size());
    bmp[0] = 'B';
    bmp[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, uint32_t(bmp.size()));
    put32(10, uint32_t(14 + colour_start));
    std::memcpy(bmp.data() + 14, dib.data(), dib.size());
    put32(14 + 8, height);
    QM_TRY(Image decoded, decode_bmp(Bytes(bmp.data(), bmp.size())));
    QM_TRY(Image image, to_rgba8(decoded));
    if (bpp >= 32) return image;
    const uint64_t colour_row = (uint64_t(width) * bpp + 31) / 32 * 4;
    const uint64_t mask_row = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t mask_start = colour_start + colour_row * height;
    if (mask_start + mask_row * height > dib.size()) return image;  // no mask stored: all opaque
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = dib.data() + mask_start + mask_row * (height - 1 - y);  // bottom-up
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            if ((row[x / 8] >> (7 - x % 8)) & 1) image.pixels[(size_t(y) * width + x) * 4 + 3] = 0;
        }
    }
    return image;
}

}  // namespace

Result<Image> decode_ico(Bytes file) {
    if (file.size() < 6 || le16(file.data()) != 0 || le16(file.data() + 2) != 1) return fail("ICO: not an icon file");
    const uint16_t count = le16(file.data() + 4);
    if (count == 0) return fail("ICO: no images in the file");
    if (file.size() < 6 + size_t(count) * 16) return fail("ICO: truncated file: the directory ends early");
    Entry best;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = file.data() + 6 + size_t(i) * 16;
        Entry entry;
        entry.area = uint64_t(e[0] ? e[0] : 256) * (e[1] ? e[1] : 256);
        entry.bpp = le16(e + 6);
        entry.size = le32(e + 8);
        entry.offset = le32(e + 12);
        if (entry.size == 0) return fail("ICO: empty image entry");
        if (entry.offset > file.size() || entry.size > file.size() - entry.offset) {
            return fail("ICO: truncated file: image data ends past the end of the file");
        }
        if (best.size == 0 || entry.area > best.area || (entry.area == best.area && entry.bpp > best.bpp)) best = entry;
    }
    Bytes data = file.subspan(best.offset, best.size);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
        QM_TRY(Image png, decode_png(data));
        return to_rgba8(png);
    }
    return decode_dib(data);
}

}  // namespace qm::image
