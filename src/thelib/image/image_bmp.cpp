// BMP: the Windows and OS/2 headers; 1, 2, 4 and 8 bits of palette index
// (stored, or run-length coded: RLE8, RLE4), 16 and 32 bits with channel
// masks (5-5-5 when none are given), 24-bit BGR; rows bottom-up, or top-down
// when the height is negative. Palette images come out as RGB; 32-bit and
// masked images with an alpha mask as RGBA (an alpha that is 0 everywhere
// counts as opaque, as such files mostly mean). Pixels that run-length data
// skips take the palette's first colour.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// Decoding runs in two stages. read_header reduces the header variants to one Header: a positive
// height with a direction flag, four channel masks and the place where the palette starts.
// decode_bmp then checks the pixel offset and data length against it, loads the palette for
// indexed images, allocates the output and fills it. Run-length data goes through decode_rle,
// which checks its own length as it reads; the other forms are measured beforehand and read row by
// row. Failures are returned as errors, with no partial image.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr size_t kFileHeader = 14;

Error truncated() { return fail("BMP: truncated file"); }

struct Header {
    uint32_t width = 0, height = 0;
    bool top_down = false;
    uint32_t bpp = 0, compression = kRgb, colours = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    size_t palette_at = 0, palette_entry = 4;
};

// Field offsets below count from `d`, the start of the header after the 14-byte file header. On
// success the whole header lies inside the file, so at least 26 bytes exist, and decode_bmp relies
// on that to read the pixel offset at byte 10.
Result<Header> read_header(Bytes file) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return fail("BMP: not a BMP file");
    if (file.size() < kFileHeader + 4) return truncated();
    const uint8_t* d = file.data() + kFileHeader;
    const uint32_t size = le32(d);
    // The bounds come before the sum below, so a huge size field cannot wrap it and pass the
    // length check.
    if (size < 12 || size > 1024) return fail(fmt::format("BMP: unknown header size {}", size));
    if (file.size() < kFileHeader + size) return truncated();
    Header h;
    int32_t height = 0;
    if (size == 12) {  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
        h.width = le16(d + 4);
        height = le16(d + 6);
        h.bpp = le16(d + 10);
        h.palette_entry = 3;
    } else {
        if (size < 16) return fail(fmt::format("BMP: unknown header size {}", size));
        const int32_t width = int32_t(le32(d + 4));
        height = int32_t(le32(d + 8));
        // The width is signed here, so a field of 0x80000000 or more is negative and refused
        // together with 0.
        if (width <= 0) return fail("BMP: invalid image size");
        h.width = uint32_t(width);
        h.bpp = le16(d + 14);
        if (size >= 20) h.compression = le32(d + 16);
        if (size >= 36) h.colours = le32(d + 32);
        // From 52 bytes on, the masks are part of the header itself, at the same offset 40 where
        // they follow a 40-byte header.
        if (size >= 52) {
            for (int i = 0; i < 3; ++i) h.masks[i] = le32(d + 40 + 4 * i);
            if (size >= 56) h.masks[3] = le32(d + 52);
        } else if (size == 40 && (h.compression == kBitfields || h.compression == kAlphaBitfields)) {
            // The masks follow the header.
            const int count = h.compression == kAlphaBitfields ? 4 : 3;
            if (file.size() < kFileHeader + size + 4 * count) return truncated();
            for (int i = 0; i < count; ++i) h.masks[i] = le32(d + size + 4 * i);
        }
    }
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the negation
    // below.
    if (height == 0 || height == INT32_MIN || h.width == 0) return fail("BMP: invalid image size");
    h.top_down = height < 0;
    h.height = uint32_t(height < 0 ? -height : height);
    h.palette_at = kFileHeader + size;
    const bool masked = h.compression == kBitfields || h.compression == kAlphaBitfields;
    const bool known = (h.compression == kRgb && (h.bpp == 1 || h.bpp == 2 || h.bpp == 4 || h.bpp == 8 ||
                                                   h.bpp == 16 || h.bpp == 24 || h.bpp == 32)) ||
                       (h.compression == kRle8 && h.bpp == 8) || (h.compression == kRle4 && h.bpp == 4) ||
                       (masked && (h.bpp == 16 || h.bpp == 32));
    if (!known) return fail(fmt::format("BMP: unsupported form ({} bits, compression {})", h.bpp, h.compression));
    // Plain 16-bit and 32-bit pixels get fixed masks, so the pixel loop handles them like masked
    // ones. The top byte of a 32-bit pixel is taken as alpha; decode_bmp makes it opaque if it
    // turns out to be 0 throughout.
    if (h.compression == kRgb && h.bpp == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.compression == kRgb && h.bpp == 32) {
        h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF, h.masks[3] = 0xFF000000u;
    }
    // Masks after a 40-byte header push the palette position on: three of them give 14 + 40 + 12 =
    // 66. decode_bmp also uses this position as the lowest acceptable pixel offset.
    if (masked && size == 40) h.palette_at += h.compression == kAlphaBitfields ? 16 : 12;
    return h;
}

// Moves the masked bits down to bit 0 and scales them so that a full mask gives 255, rounding
// down. With mask 0x7C00 a stored 16 becomes 16 * 255 / 31 = 131. A zero mask has to return early,
// because counting its trailing zeros is undefined.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const uint64_t max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

// Holds 256 entries whatever the file's count, so an 8-bit index cannot leave the table; entries
// that the file does not supply stay black.
struct Palette {
    uint8_t rgb[256][3] = {};

    void put(uint8_t* out, uint32_t index) const { std::memcpy(out, rgb[index], 3); }
};

Result<Palette> read_palette(Bytes file, const Header& h) {
    Palette p;
    // A count of 0, or one above what the index bits can address, means the full table: with 4
    // bits, both 0 and 300 give 16 entries. This also keeps the loop inside the 256 entries.
    uint32_t count = h.colours == 0 || h.colours > (1u << h.bpp) ? 1u << h.bpp : h.colours;
    // The position is compared first so that the subtraction cannot wrap.
    if (h.palette_at > file.size() || (file.size() - h.palette_at) / h.palette_entry < count) return truncated();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = file.data() + h.palette_at + size_t(i) * h.palette_entry;
        // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
        p.rgb[i][0] = e[2], p.rgb[i][1] = e[1], p.rgb[i][2] = e[0];
    }
    return p;
}

// Run-length coded indices (RLE8, or RLE4 with two pixels a byte): runs, and
// escapes for the line end, the bitmap end, a move and stored pixels. Data
// that ends before the bitmap's end mark, while rows remain, is truncated.
Status decode_rle(Bytes data, const Header& h, const Palette& palette, Image& image) {
    const bool four = h.compression == kRle4;
    uint32_t x = 0, y = 0;  // y counts stored rows
    size_t at = 0;
    auto put = [&](uint32_t index) {
        // Pixels beyond the row's end or the last row are dropped, not carried to the next row,
        // while x still advances.
        if (x < h.width && y < h.height) {
            const uint32_t row = h.top_down ? y : h.height - 1 - y;
            palette.put(&image.pixels[(size_t(row) * h.width + x) * 3], index);
        }
        ++x;
    };
    while (y < h.height) {
        if (data.size() - at < 2) return truncated();
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // An RLE4 run alternates the two halves of its byte, high half first: count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            // Ending early is valid: rows not reached keep the first colour that decode_bmp filled
            // in beforehand.
            return {};
        } else if (value == 2) {
            if (data.size() - at < 2) return truncated();
            // The move is relative, to the right and onward in stored rows, and leaves the skipped
            // pixels untouched.
            x += data[at], y += data[at + 1];
            at += 2;
        } else {
            // Values from 3 up announce that many literal pixels. Five RLE4 pixels take 3 bytes,
            // followed by one of padding, so 4 are skipped.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const size_t stored = (bytes + 1) / 2 * 2;  // padded to 16 bits
            if (data.size() - at < bytes) return truncated();
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t b = data[at + (four ? i / 2 : i)];
                put(four ? (i % 2 ? b & 15 : b >> 4) : b);
            }
            // Capped so that `at` never passes the end of the data; the subtractions above would
            // wrap otherwise.
            at += std::min(stored, data.size() - at);
        }
    }
    return {};
}

}  // namespace

Result<Image> decode_bmp(Bytes file) {
    QM_TRY(Header h, read_header(file));
    const bool indexed = h.bpp <= 8;
    const bool alpha = !indexed && h.masks[3] != 0;
    const Layout layout = alpha ? Layout::Rgba8 : Layout::Rgb8;
    // Comes before the allocation, and also bounds the width that the row arithmetic below works
    // with.
    QM_CHECK(check_decoded_size(h.width, h.height, bytes_per_pixel(layout)));
    const uint32_t offset = le32(file.data() + 10);
    if (offset < h.palette_at) return fail("BMP: invalid pixel data offset");
    if (offset > file.size()) return truncated();
    Bytes data = file.subspan(offset);
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    // Rows are padded to 32 bits. A 24-bit row of 5 pixels has 120 bits, so its stride is 16
    // bytes; two such rows need 16 + 15 = 31 bytes.
    const uint64_t stride = (uint64_t(h.width) * h.bpp + 31) / 32 * 4;
    if (!rle) {
        // The last row's padding may be left out.
        const uint64_t need = stride * (h.height - 1) + (uint64_t(h.width) * h.bpp + 7) / 8;
        if (data.size() < need) {
            return fail(fmt::format("BMP: truncated file: {} bytes of pixels, where {} x {} pixels need {}",
                                    data.size(), h.width, h.height, need));
        }
    }
    Palette palette;
    if (indexed) {
        QM_TRY(palette, read_palette(file, h));
    }
    QM_TRY(Image image, Image::allocate(h.width, h.height, layout));
    if (rle) {
        // Skipped pixels take the first colour: one row filled, then copied.
        const size_t row = image.row_bytes();
        // Run-length images are palette images, so the layout here is Rgb8 and steps of 3 bytes
        // match its pixels.
        for (size_t i = 0; i < row; i += 3) palette.put(&image.pixels[i], 0);
        for (size_t at = row; at < image.pixels.size(); at += row) std::memcpy(&image.pixels[at], image.pixels.data(), row);
        QM_CHECK(decode_rle(data, h, palette, image));
        return image;
    }
    const uint32_t channels = channels_of(layout);
    bool any_alpha = false;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* src = data.data() + stride * y;
        // Stored row y lands at height - 1 - y unless the image is top-down, so the output starts
        // with the top row.
        uint8_t* out = &image.pixels[size_t(h.top_down ? y : h.height - 1 - y) * image.row_bytes()];
        for (uint32_t x = 0; x < h.width; ++x, out += channels) {
            if (indexed) {
                const uint32_t bit = x * h.bpp;
                // The leftmost pixel sits in the highest bits. With 2 bits per pixel, x = 5 starts
                // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
                palette.put(out, (src[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1));
            } else if (h.bpp == 24) {
                const uint8_t* p = src + size_t(x) * 3;
                out[0] = p[2], out[1] = p[1], out[2] = p[0];
            } else {
                const uint32_t pixel = h.bpp == 16 ? le16(src + size_t(x) * 2) : le32(src + size_t(x) * 4);
                // Without an alpha mask there are three channels, so the fourth mask is not used.
                for (uint32_t c = 0; c < channels; ++c) out[c] = channel(pixel, h.masks[c]);
                if (alpha) any_alpha |= out[3] != 0;
            }
        }
    }
    // This can only be decided once the whole image has been read, since a single non-zero alpha
    // keeps the stored values.
    if (alpha && !any_alpha) {
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
    return image;
}

}  // namespace qm::image
