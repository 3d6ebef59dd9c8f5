/*
 * Turns a parsed PNG into a full grid of RGBA pixels. decode works out from the header how many
 * bytes the filtered rows must take, has inflate produce exactly that many, then walks them pass
 * by pass. Each row is unfiltered in place, since the next row of the pass needs its restored
 * bytes, and then converted by fast_row or, failing that, by InputModel one pixel at a time. An
 * image without interlacing is handled as a single pass with steps of 1.
 */
#include "thelib/image/png_decode.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <new>
#include <optional>

#include "thelib/base/byte_order.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/png_filters.hpp"

namespace qm::png_optimize {

namespace {

// The first column and row of an interlace pass, then its column and row steps.
struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

// How many columns or rows a pass covers, rounded up. For width 10, the pass starting at column 4
// with step 8 gives (10 - 4 + 7) / 8 = 1. A pass starting at or past the edge gives 0, tested
// first because the unsigned subtraction would wrap.
uint32_t pass_size(uint32_t full, uint32_t start, uint32_t step) { return full > start ? (full - start + step - 1) / step : 0; }

// What one raw sample of the input means as a canonical RGBA pixel.
template <class P>
struct InputModel {
    const Header& h;
    std::vector<P> palette;  // expanded PLTE + tRNS
    std::optional<std::array<uint32_t, 3>> key;  // tRNS colour key at the input depth

    // Samples below 8 bits are packed from the high bit down. At depth 2, index 5 starts at bit
    // 10, so it is read from byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
    uint32_t sample(const uint8_t* row, size_t index, uint32_t depth) const {
        if (depth == 8) return row[index];
        if (depth == 16) return be16(row + index * 2);
        const size_t bit = index * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    }

    Result<P> pixel(const uint8_t* row, uint32_t x) const {
        const uint32_t n = channels_of(h.colour);
        const uint32_t max = Traits<P>::kMax;
        switch (h.colour) {
            case kPalette: {
                uint32_t i = sample(row, x, h.depth);
                // A 4-bit index can reach 15 even if PLTE has fewer entries, so the data itself
                // can point outside the palette.
                if (i >= palette.size()) return fail("Invalid PNG image data: palette index out of range");
                return palette[i];
            }
            case kGrey: {
                uint32_t v = sample(row, x, h.depth);
                // Compared before the scaling below, because the key is given at the input's
                // depth.
                bool transparent = key && (*key)[0] == v;
                // Stretches the range to 0..255: at depth 4, a 5 becomes 5 * 255 / 15 = 85 and the
                // maximum 15 becomes 255.
                if (h.depth < 8) v = v * 255 / ((1u << h.depth) - 1);
                return make<P>(v, v, v, transparent ? 0 : max);
            }
            case kRgb: {
                uint32_t r = sample(row, size_t(x) * n, h.depth), g = sample(row, size_t(x) * n + 1, h.depth),
                         b = sample(row, size_t(x) * n + 2, h.depth);
                bool transparent = key && (*key)[0] == r && (*key)[1] == g && (*key)[2] == b;
                return make<P>(r, g, b, transparent ? 0 : max);
            }
            case kGreyAlpha: {
                uint32_t v = sample(row, size_t(x) * 2, h.depth);
                return make<P>(v, v, v, sample(row, size_t(x) * 2 + 1, h.depth));
            }
            default:
                return make<P>(sample(row, size_t(x) * 4, h.depth), sample(row, size_t(x) * 4 + 1, h.depth),
                               sample(row, size_t(x) * 4 + 2, h.depth), sample(row, size_t(x) * 4 + 3, h.depth));
        }
    }
};

// Deflate codes at most 258 bytes in two bits.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Returns exactly the expected number of bytes or fails. libdeflate does the work when the stream
// fits the buffer; a stream with more data is decoded again by zlib.
Result<Bytes> inflate(const std::string& idat, size_t expected) {
    // The low four bits of the first byte must name Deflate (8), and both bytes read as a
    // big-endian number must divide by 31: 0x78 0x9C is 30876 = 31 * 996.
    if (idat.size() < 2 || (uint8_t(idat[0]) & 0x0F) != 8 || (uint8_t(idat[0]) << 8 | uint8_t(idat[1])) % 31 != 0) {
        return fail("Invalid PNG image data: bad zlib header");
    }
    // Data that cannot hold the image is refused before its room is taken.
    if (expected > (idat.size() - 2) * kMaxDeflateRatio + 258) return fail("Invalid PNG image data: too little image data");
    Bytes raw(expected);
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                   libdeflate_free_decompressor);
    if (!d) throw std::bad_alloc();
    size_t in_used = 0, out_len = 0;
    // The raw Deflate stream: the Adler-32 checksum after it is not required,
    // as a wrong chunk checksum is not; data past the image is ignored.
    auto r = libdeflate_deflate_decompress_ex(d.get(), idat.data() + 2, idat.size() - 2, raw.data.get(), raw.size,
                                              &in_used, &out_len);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
        // libdeflate stops short of the end of the buffer then: the image's
        // bytes come from zlib's streaming inflate, which stops at the end.
        z_stream z{};
        // Negative window bits mean raw Deflate with no zlib header, matching the two bytes
        // skipped below; 15 allows the largest window.
        if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(idat.data() + 2));
        z.avail_in = uInt(std::min<size_t>(idat.size() - 2, UINT32_MAX));
        z.next_out = raw.data.get();
        z.avail_out = uInt(expected);
        int zr = Z_OK;
        while (z.avail_out > 0 && zr == Z_OK) zr = ::inflate(&z, Z_NO_FLUSH);
        inflateEnd(&z);
        // Success is judged by the full buffer, not by zr: the loop may end with either Z_OK or
        // Z_STREAM_END once the last byte is written. Room left over means the stream broke off or
        // was invalid.
        if (z.avail_out > 0) return fail("Invalid PNG image data: corrupt Deflate stream");
        return raw;
    }
    if (r != LIBDEFLATE_SUCCESS) return fail("Invalid PNG image data: corrupt Deflate stream");
    // Because a place for the output length was passed, libdeflate reports success for a short
    // stream as well, so the length needs its own test.
    if (out_len != expected) return fail("Invalid PNG image data: too little image data");
    return raw;
}

// The common forms of photographs and screenshots (8-bit RGB or RGBA), read
// without the per-pixel model; false for every other form.
template <class P>
bool fast_row(const Header& h, bool keyed, const uint8_t* row, uint32_t w, uint32_t step, P* dst) {
    // A false return comes before anything is written, so the caller can convert the same row with
    // the model. RGB with a colour key is left to the model, which compares each pixel with the
    // key.
    if constexpr (sizeof(P) != 4) {
        return false;
    } else {
        if (h.depth != 8) return false;
        if (h.colour == kRgba) {
            for (uint32_t i = 0; i < w; ++i, row += 4) dst[size_t(i) * step] = make<P>(row[0], row[1], row[2], row[3]);
            return true;
        }
        if (h.colour == kRgb && !keyed) {
            for (uint32_t i = 0; i < w; ++i, row += 3) dst[size_t(i) * step] = make<P>(row[0], row[1], row[2], 0xFF);
            return true;
        }
        return false;
    }
}

}  // namespace

// The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise become -1 and
// then a huge sample. With four colours and two tRNS bytes, the last two entries are opaque.
template <class P>
std::vector<P> palette_of(const Parsed& in) {
    std::vector<P> pal;
    for (size_t i = 0; i < in.plte.size() / 3; ++i) {
        uint32_t a = i < in.trns.size() ? uint8_t(in.trns[i]) : 255;
        pal.push_back(make<P>(uint8_t(in.plte[i * 3]), uint8_t(in.plte[i * 3 + 1]), uint8_t(in.plte[i * 3 + 2]), a));
    }
    return pal;
}

template <class P>
Result<Pixels<P>> decode(const Parsed& in) {
    const Header& h = in.header;
    QM_CHECK(image::check_decoded_size(h.width, h.height, sizeof(P)));
    InputModel<P> model{h, {}, {}};
    const auto* trns = reinterpret_cast<const uint8_t*>(in.trns.data());
    if (h.colour == kPalette) {
        model.palette = palette_of<P>(in);
    } else if (in.has_trns && h.colour == kGrey) {
        model.key = {be16(trns), 0, 0};  // one beyond the bit depth matches no sample
    } else if (in.has_trns && h.colour == kRgb) {
        model.key = {be16(trns), be16(trns + 2), be16(trns + 4)};
    }
    const uint32_t channels = channels_of(h.colour);
    const uint32_t bpp = filter_bpp(channels, h.depth);
    const Pass* passes = h.interlace ? kAdam7 : &kWhole;
    const int pass_count = h.interlace ? 7 : 1;
    // Each row has one filter byte ahead of its data, and an empty pass has no rows at all, not
    // even filter bytes. Ten rows of ten 8-bit RGB pixels need 10 * (1 + 30) = 310 bytes. The
    // decoding loop below skips the same passes and advances by the same sizes, so pos stays
    // within the buffer.
    uint64_t expected = 0;
    for (int p = 0; p < pass_count; ++p) {
        uint32_t w = pass_size(h.width, passes[p].x0, passes[p].dx), rows = pass_size(h.height, passes[p].y0, passes[p].dy);
        if (w && rows) expected += uint64_t(rows) * (1 + row_bytes(w, channels, h.depth));
    }
    if (expected > image::kMaxDecodedBytes * 2) return fail("Invalid PNG: image data too large");
    QM_TRY(Bytes inflated, inflate(in.idat, size_t(expected)));
    uint8_t* const raw = inflated.data.get();
    Pixels<P> out;
    out.width = h.width;
    out.height = h.height;
    out.px.resize(size_t(h.width) * h.height);
    size_t pos = 0;
    for (int p = 0; p < pass_count; ++p) {
        const Pass& pass = passes[p];
        uint32_t w = pass_size(h.width, pass.x0, pass.dx), rows = pass_size(h.height, pass.y0, pass.dy);
        if (!w || !rows) continue;
        const size_t stride = row_bytes(w, channels, h.depth);
        // The first row of each pass has no row above it: filters never reach back into the
        // previous pass, whose rows may have another length.
        uint8_t* prev = nullptr;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* row = raw + pos + 1;
            QM_CHECK(unfilter(raw[pos], row, prev, stride, bpp));
            const size_t y = pass.y0 + size_t(r) * pass.dy;
            // Points at the row's first pixel in the full image; neighbours in the pass lie
            // pass.dx apart. In the pass {1, 0, 2, 2}, pixels 0, 1 and 2 go to columns 1, 3 and 5.
            P* dst = out.px.data() + y * h.width + pass.x0;
            if (!fast_row(h, model.key.has_value(), row, w, pass.dx, dst)) {
                for (uint32_t i = 0; i < w; ++i) {
                    QM_TRY(P value, model.pixel(row, i));
                    dst[size_t(i) * pass.dx] = value;
                }
            }
            prev = row;
            pos += 1 + stride;
        }
    }
    return out;
}

// The template bodies are visible only in this source file, so the two pixel types used elsewhere
// are instantiated here; another type would fail to link.
template std::vector<uint32_t> palette_of(const Parsed&);
template std::vector<uint64_t> palette_of(const Parsed&);
template Result<Pixels<uint32_t>> decode(const Parsed&);
template Result<Pixels<uint64_t>> decode(const Parsed&);

}  // namespace qm::png_optimize
