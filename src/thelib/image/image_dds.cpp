// DirectDraw Surface: the first surface (top mip level, first face or slice)
// as 8-bit RGBA. Read forms: uncompressed RGB, RGBA, luminance and alpha with
// any channel masks of 8 to 32 bits per pixel; DXT1 (BC1), DXT2/DXT3 (BC2)
// and DXT4/DXT5 (BC3), also through the DX10 header (its BC1-BC3, R8G8B8A8
// and B8G8R8A8/X8 formats). Premultiplied DXT2/DXT4 data is returned as stored.
#include <cstring>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// The header decides between two paths, both of which return Rgba8. Compressed data is mapped to a
// Block kind and unpacked by decode_blocks in 4x4 tiles; the rest is described by a Masks value
// and unpacked pixel by pixel by decode_masked, which also serves the uncompressed DX10 formats.
// decode_dds refuses zero and oversized dimensions first, and both paths depend on that because
// they divide by the width. Each path checks the data length before it allocates, and bytes after
// the first surface are ignored.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;

// Puts the first character in the lowest byte, so the result compares directly with a code read by
// le32: "DXT1" gives 0x31545844.
constexpr uint32_t fourcc(const char (&s)[5]) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

enum class Block { None, Bc1, Bc2, Bc3 };

// A mask of 0 marks a channel as absent: a colour then reads as 0, alpha as 255.
struct Masks {
    uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
    bool luminance = false;
};

// Widens 5 and 6 bits to 8 by repeating the top bits below, so both ends of the range are reached:
// 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
void rgb565(uint16_t c, uint8_t out[4]) {
    uint8_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(g << 2 | g >> 4);
    out[2] = uint8_t(b << 3 | b >> 2);
    out[3] = 255;
}

// One 4x4 colour block into `px` (16 RGBA pixels); `four` forces the
// four-colour mode, as BC2 and BC3 do.
void colour_block(const uint8_t* b, bool four, uint8_t px[16][4]) {
    uint16_t c0 = le16(b), c1 = le16(b + 2);
    uint8_t pal[4][4];
    rgb565(c0, pal[0]);
    rgb565(c1, pal[1]);
    for (int c = 0; c < 3; ++c) {
        if (four || c0 > c1) {
            pal[2][c] = uint8_t((2 * pal[0][c] + pal[1][c]) / 3);
            pal[3][c] = uint8_t((pal[0][c] + 2 * pal[1][c]) / 3);
        } else {
            pal[2][c] = uint8_t((pal[0][c] + pal[1][c]) / 2);
            pal[3][c] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = (four || c0 > c1) ? 255 : 0;
    uint32_t idx = le32(b + 4);
    // Two bits per pixel, starting at the lowest, row by row from the top left. All four bytes are
    // written, so BC2 and BC3 alpha must be stored afterwards.
    for (int i = 0; i < 16; ++i) std::memcpy(px[i], pal[(idx >> (2 * i)) & 3], 4);
}

// Replaces only the alpha of pixels that colour_block has already filled. If the first end value
// is larger, six steps lie between the two; otherwise, also when they are equal, four steps plus
// fixed 0 and 255. For 255 and 0 the first step is 6 * 255 / 7 = 218.
void bc3_alpha(const uint8_t* b, uint8_t px[16][4]) {
    uint8_t a[8] = {b[0], b[1]};
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    // The sixteen 3-bit indices are gathered into one 48-bit number because some cross a byte
    // boundary: pixel 5 uses bits 15 to 17.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) px[i][3] = a[(bits >> (3 * i)) & 7];
}

Result<Image> decode_blocks(Bytes data, uint32_t width, uint32_t height, Block kind) {
    const size_t block_bytes = kind == Block::Bc1 ? 8 : 16;
    // Partial blocks at the edges are stored whole, so a width of 5 takes 2 blocks. Widening to
    // size_t comes before the addition, which could wrap in 32 bits.
    const size_t bw = (size_t(width) + 3) / 4, bh = (size_t(height) + 3) / 4;
    // Dividing the available size avoids a product of dimensions that could overflow.
    if (data.size() / block_bytes / bw < bh) return fail("DDS: truncated file: the block data ends early");
    QM_TRY(Image image, Image::allocate(width, height, Layout::Rgba8));
    for (size_t by = 0; by < bh; ++by) {
        for (size_t bx = 0; bx < bw; ++bx) {
            const uint8_t* b = data.data() + (by * bw + bx) * block_bytes;
            uint8_t px[16][4];
            if (kind == Block::Bc1) {
                colour_block(b, false, px);
            } else {
                // In the 16-byte kinds the alpha half comes first and the colours start at byte 8.
                colour_block(b + 8, true, px);
                if (kind == Block::Bc2) {
                    // Explicit 4-bit alpha, low half of each byte first; times 17 maps 15 to 255
                    // and 8 to 136.
                    for (int i = 0; i < 16; ++i) px[i][3] = uint8_t(((b[i / 2] >> (4 * (i % 2))) & 15) * 17);
                } else {
                    bc3_alpha(b, px);
                }
            }
            for (int i = 0; i < 16; ++i) {
                size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Drops the pixels of edge blocks that lie outside the image.
                if (x < width && y < height) std::memcpy(&image.pixels[(y * width + x) * 4], px[i], 4);
            }
        }
    }
    return image;
}

// The mask's lowest set bit gives the shift and the remaining bits the maximum. Mask 0x07E0 shifts
// by 5 with maximum 63, so a stored 32 becomes 32 * 255 / 63 = 129.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    uint64_t max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

Result<Image> decode_masked(Bytes data, uint32_t width, uint32_t height, const Masks& m) {
    if (m.bits == 0 || m.bits % 8 != 0 || m.bits > 32) return fail("DDS: unsupported bit count " + std::to_string(m.bits));
    const size_t bytes = m.bits / 8;
    // Rows are taken as packed, without padding between them.
    if (data.size() / bytes / width < height) return fail("DDS: truncated file: the pixel data ends early");
    QM_TRY(Image image, Image::allocate(width, height, Layout::Rgba8));
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        uint32_t px = 0;
        // Builds the pixel from its lowest byte up, so the masks apply alike to 1 to 4 bytes;
        // bytes not stored count as 0.
        for (size_t k = 0; k < bytes; ++k) px |= uint32_t(data[i * bytes + k]) << (8 * k);
        uint8_t* out = &image.pixels[i * 4];
        if (m.luminance) {
            out[0] = out[1] = out[2] = channel(px, m.r);
        } else {
            out[0] = channel(px, m.r);
            out[1] = channel(px, m.g);
            out[2] = channel(px, m.b);
        }
        out[3] = m.a ? channel(px, m.a) : 255;
    }
    return image;
}

}  // namespace

Result<Image> decode_dds(Bytes file) {
    constexpr size_t kHeader = 128, kDx10Header = 20;
    if (file.size() < 4 || std::memcmp(file.data(), "DDS ", 4) != 0) return fail("DDS: not a DDS file");
    if (file.size() < kHeader) return fail("DDS: truncated file");
    // Offsets from here on count from after the 4-byte magic.
    const uint8_t* h = file.data() + 4;
    if (le32(h) != 124) return fail("DDS: invalid header size");
    const uint32_t height = le32(h + 8), width = le32(h + 12);
    if (width == 0 || height == 0) return fail("DDS: invalid image size");
    QM_CHECK(check_decoded_size(width, height, 4));
    const uint8_t* pf = h + 72;
    const uint32_t flags = le32(pf + 4), code = le32(pf + 8);
    Bytes data = file.subspan(kHeader);
    // A four-character code takes precedence: the bit count and masks are then not read.
    if (flags & kFourCC) {
        Block kind = Block::None;
        if (code == fourcc("DXT1")) kind = Block::Bc1;
        if (code == fourcc("DXT2") || code == fourcc("DXT3")) kind = Block::Bc2;
        if (code == fourcc("DXT4") || code == fourcc("DXT5")) kind = Block::Bc3;
        if (code == fourcc("DX10")) {
            if (data.size() < kDx10Header) return fail("DDS: truncated file: the DX10 header ends early");
            const uint32_t format = le32(data.data());
            // The extra header sits between the main one and the pixels, so it must be skipped
            // before either decoder gets the data.
            data = data.subspan(kDx10Header);
            switch (format) {
                case 71: case 72: kind = Block::Bc1; break;
                case 74: case 75: kind = Block::Bc2; break;
                case 77: case 78: kind = Block::Bc3; break;
                case 28: case 29: return decode_masked(data, width, height, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u});
                case 87: case 91: return decode_masked(data, width, height, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u});
                // Same colour order as the case above, but the zero alpha mask makes the unused
                // byte come out opaque.
                case 88: case 93: return decode_masked(data, width, height, {32, 0xFF0000, 0xFF00, 0xFF, 0});
                default: return fail("DDS: unsupported DXGI format " + std::to_string(format));
            }
        }
        if (kind == Block::None) return fail("DDS: unsupported compression");
        return decode_blocks(data, width, height, kind);
    }
    Masks m;
    m.bits = le32(pf + 12);
    if (flags & (kRgb | kLuminance)) {
        m.r = le32(pf + 16);
        m.g = le32(pf + 20);
        m.b = le32(pf + 24);
        // If both flags are set, RGB wins. An alpha-only surface skips this branch, so its colours
        // stay black.
        m.luminance = (flags & kLuminance) && !(flags & kRgb);
    } else if (!(flags & kAlphaOnly)) {
        return fail("DDS: unsupported pixel format");
    }
    // The alpha mask counts only when a flag announces it; otherwise the image is opaque whatever
    // that field holds.
    if (flags & (kAlphaPixels | kAlphaOnly)) m.a = le32(pf + 28);
    return decode_masked(data, width, height, m);
}

}  // namespace qm::image
