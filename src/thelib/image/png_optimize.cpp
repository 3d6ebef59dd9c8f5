#include "thelib/image/png_optimize.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>
#include <sys/stat.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/image/image.hpp"

namespace qm::png_optimize {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kFinalLevel = 11;
constexpr int kTrialLevel = 4;  // fast evaluation: ranks the trials only
constexpr size_t kExactTrialBytes = 64 << 10;  // trials this small are ranked at the final level
constexpr size_t kMaxChunkData = 0x7FFFFFFF;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char(v >> s);
}

// A buffer of bytes that are written before they are read: no zero fill.
struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    explicit Bytes(size_t n) : data(new uint8_t[n]), size(n) {}
};

struct Chunk {
    std::string type;
    std::string data;
};

enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct Header {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
};

// Where an ancillary chunk stood, so that it is written back in the same place.
enum class Place { BeforePlte, BeforeIdat, AfterIdat };

struct PlacedChunk {
    Place place;
    Chunk chunk;
};

struct Parsed {
    Header header;
    std::string plte, trns, idat;
    bool has_plte = false, has_trns = false;
    std::vector<PlacedChunk> ancillary;
    const Chunk* find(const char* type) const {
        for (const auto& c : ancillary) {
            if (c.chunk.type == type) return &c.chunk;
        }
        return nullptr;
    }
};

uint32_t channels_of(uint8_t colour) {
    switch (colour) {
        case kGrey: case kPalette: return 1;
        case kGreyAlpha: return 2;
        case kRgb: return 3;
        default: return 4;
    }
}

Status check_header(const Header& h) {
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF) {
        return fail("Invalid PNG header: bad image size");
    }
    bool ok = false;
    switch (h.colour) {
        case kGrey: ok = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16; break;
        case kPalette: ok = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
        case kRgb: case kGreyAlpha: case kRgba: ok = h.depth == 8 || h.depth == 16; break;
        default: return fail("Invalid PNG header: colour type " + std::to_string(h.colour));
    }
    if (!ok) return fail("Invalid PNG header: bit depth " + std::to_string(h.depth) + " with colour type " + std::to_string(h.colour));
    if (h.interlace > 1) return fail("Invalid PNG header: interlace method " + std::to_string(h.interlace));
    return {};
}

// Chunks in file order; a wrong checksum is accepted (the chunk is written
// again with a right one), anything else malformed is refused.
Result<Parsed> parse(std::span<const uint8_t> file) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return fail("Not a PNG file: invalid signature");
    Parsed out;
    size_t pos = 8;
    bool seen_ihdr = false, seen_idat = false, seen_iend = false, idat_ended = false;
    while (!seen_iend) {
        if (file.size() - pos < 12) return fail("Invalid PNG: truncated chunk");
        const uint32_t length = be32(&file[pos]);
        if (length > kMaxChunkData || length > file.size() - pos - 12) return fail("Invalid PNG: truncated chunk");
        std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        for (char c : type) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail("Invalid PNG: bad chunk name");
        }
        std::string data(reinterpret_cast<const char*>(&file[pos + 8]), length);
        pos += 12 + size_t(length);
        if (!seen_ihdr) {
            if (type != "IHDR" || length != 13) return fail("Invalid PNG: the first chunk is not IHDR");
            const auto* d = reinterpret_cast<const uint8_t*>(data.data());
            out.header = {be32(d), be32(d + 4), d[8], d[9], d[12]};
            if (d[10] != 0 || d[11] != 0) return fail("Invalid PNG header: unknown compression or filter method");
            QM_CHECK(check_header(out.header));
            seen_ihdr = true;
            continue;
        }
        if (seen_idat && type != "IDAT") idat_ended = true;
        if (type == "IHDR") return fail("Invalid PNG: more than one IHDR");
        if (type == "IEND") {
            seen_iend = true;
        } else if (type == "IDAT") {
            if (idat_ended) return fail("Invalid PNG: IDAT chunks are not consecutive");
            seen_idat = true;
            out.idat += data;
        } else if (type == "PLTE") {
            if (out.has_plte || seen_idat || length == 0 || length % 3 != 0 || length / 3 > 256) {
                return fail("Invalid PNG: bad PLTE chunk");
            }
            out.has_plte = true;
            out.plte = std::move(data);
        } else if (type == "tRNS") {
            out.has_trns = true;
            out.trns = std::move(data);
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return fail("Invalid PNG: unknown critical chunk " + type);
        } else {
            Place place = seen_idat ? Place::AfterIdat : out.has_plte ? Place::BeforeIdat : Place::BeforePlte;
            out.ancillary.push_back({place, {std::move(type), std::move(data)}});
        }
    }
    if (!seen_idat) return fail("Invalid PNG: no image data");
    if (out.header.colour == kPalette && !out.has_plte) return fail("Invalid PNG: palette image without PLTE");
    // A transparency chunk that does not fit the image is ignored by
    // decoders (libpng, libspng), so it does not count here either.
    const bool trns_fits = out.header.colour == kGrey ? out.trns.size() == 2
                             : out.header.colour == kRgb ? out.trns.size() == 6
                             : out.header.colour == kPalette && out.trns.size() <= out.plte.size() / 3;
    if (out.has_trns && !trns_fits) {
        out.has_trns = false;
        out.trns.clear();
    }
    return out;
}

// ---- pixels ------------------------------------------------------------------------------------------------

// Pixels as RGBA samples: 8-bit in a uint32_t (r | g << 8 | b << 16 | a << 24)
// or 16-bit in a uint64_t (the same with 16-bit fields).
template <class P>
struct Traits;
template <>
struct Traits<uint32_t> {
    static constexpr int kShift = 8;
    static constexpr uint32_t kMax = 0xFF;
};
template <>
struct Traits<uint64_t> {
    static constexpr int kShift = 16;
    static constexpr uint32_t kMax = 0xFFFF;
};

template <class P>
uint32_t ch(P p, int c) { return uint32_t(p >> (Traits<P>::kShift * c)) & Traits<P>::kMax; }
template <class P>
P make(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    constexpr int s = Traits<P>::kShift;
    return P(r) | P(g) << s | P(b) << (2 * s) | P(a) << (3 * s);
}
template <class P>
P rgb_of(P p) { return p & ((P(1) << (3 * Traits<P>::kShift)) - 1); }

template <class P>
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<P> px;
};

size_t row_bytes(uint32_t width, uint32_t channels, uint32_t depth) { return (size_t(width) * channels * depth + 7) / 8; }

uint32_t filter_bpp(uint32_t channels, uint32_t depth) { return std::max<uint32_t>(1, channels * depth / 8); }

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

Status unfilter(uint8_t type, uint8_t* cur, const uint8_t* prev, size_t n, uint32_t bpp) {
    switch (type) {
        case 0: break;
        case 1: for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]); break;
        case 2: if (prev) for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + prev[i]); break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0;
                cur[i] = uint8_t(cur[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0, ul = (prev && i >= bpp) ? prev[i - bpp] : 0;
                cur[i] = uint8_t(cur[i] + paeth(left, up, ul));
            }
            break;
        default: return fail("Invalid PNG image data: unknown filter type " + std::to_string(type));
    }
    return {};
}

struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

uint32_t pass_size(uint32_t full, uint32_t start, uint32_t step) { return full > start ? (full - start + step - 1) / step : 0; }

// What one raw sample of the input means as a canonical RGBA pixel.
template <class P>
struct InputModel {
    const Header& h;
    std::vector<P> palette;  // expanded PLTE + tRNS
    std::optional<std::array<uint32_t, 3>> key;  // tRNS colour key at the input depth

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
                if (i >= palette.size()) return fail("Invalid PNG image data: palette index out of range");
                return palette[i];
            }
            case kGrey: {
                uint32_t v = sample(row, x, h.depth);
                bool transparent = key && (*key)[0] == v;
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

Result<Bytes> inflate(const std::string& idat, size_t expected) {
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
        if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(idat.data() + 2));
        z.avail_in = uInt(std::min<size_t>(idat.size() - 2, UINT32_MAX));
        z.next_out = raw.data.get();
        z.avail_out = uInt(expected);
        int zr = Z_OK;
        while (z.avail_out > 0 && zr == Z_OK) zr = ::inflate(&z, Z_NO_FLUSH);
        inflateEnd(&z);
        if (z.avail_out > 0) return fail("Invalid PNG image data: corrupt Deflate stream");
        return raw;
    }
    if (r != LIBDEFLATE_SUCCESS) return fail("Invalid PNG image data: corrupt Deflate stream");
    if (out_len != expected) return fail("Invalid PNG image data: too little image data");
    return raw;
}

// The common forms of photographs and screenshots (8-bit RGB or RGBA), read
// without the per-pixel model; false for every other form.
template <class P>
bool fast_row(const Header& h, bool keyed, const uint8_t* row, uint32_t w, uint32_t step, P* dst) {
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

template <class P>
Result<Pixels<P>> decode(const Parsed& in) {
    const Header& h = in.header;
    QM_CHECK(image::check_decoded_size(h.width, h.height, sizeof(P)));
    InputModel<P> model{h, {}, {}};
    const auto* trns = reinterpret_cast<const uint8_t*>(in.trns.data());
    if (h.colour == kPalette) {
        for (size_t i = 0; i < in.plte.size() / 3; ++i) {
            uint32_t a = i < in.trns.size() ? trns[i] : 255;
            model.palette.push_back(make<P>(uint8_t(in.plte[i * 3]), uint8_t(in.plte[i * 3 + 1]), uint8_t(in.plte[i * 3 + 2]), a));
        }
    } else if (in.has_trns && h.colour == kGrey) {
        model.key = {be16(trns), 0, 0};  // one beyond the bit depth matches no sample
    } else if (in.has_trns && h.colour == kRgb) {
        model.key = {be16(trns), be16(trns + 2), be16(trns + 4)};
    }
    const uint32_t channels = channels_of(h.colour);
    const uint32_t bpp = filter_bpp(channels, h.depth);
    const Pass* passes = h.interlace ? kAdam7 : &kWhole;
    const int pass_count = h.interlace ? 7 : 1;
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
        uint8_t* prev = nullptr;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* row = raw + pos + 1;
            QM_CHECK(unfilter(raw[pos], row, prev, stride, bpp));
            const size_t y = pass.y0 + size_t(r) * pass.dy;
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

// ---- the output form ---------------------------------------------------------------------------------------

struct Format {
    uint8_t colour = kRgba;
    uint8_t depth = 8;
    std::vector<uint32_t> palette;               // RGBA8 entries (palette forms)
    std::optional<std::array<uint32_t, 3>> key;  // colour key at the output depth
};

// Colour-dependent ancillary chunks, read into canonical values.
struct Extras {
    std::optional<std::array<uint32_t, 3>> background;  // bKGD as RGB at the canonical depth
    std::optional<std::array<uint32_t, 5>> sig;         // sBIT: r, g, b, grey, alpha
    std::vector<std::pair<uint32_t, uint32_t>> hist;    // hIST: (palette entry RGBA8, count)
};

template <class P>
Extras read_extras(const Parsed& in, const std::vector<P>& palette) {
    Extras e;
    const Header& h = in.header;
    if (const Chunk* c = in.find("bKGD")) {
        const auto* d = reinterpret_cast<const uint8_t*>(c->data.data());
        if (h.colour == kPalette && c->data.size() == 1 && d[0] < palette.size()) {
            P p = palette[d[0]];
            e.background = {ch(p, 0), ch(p, 1), ch(p, 2)};
        } else if ((h.colour == kGrey || h.colour == kGreyAlpha) && c->data.size() == 2) {
            uint32_t v = be16(d);
            if (h.depth < 8) v = (v & ((1u << h.depth) - 1)) * 255 / ((1u << h.depth) - 1);
            e.background = {v, v, v};
        } else if ((h.colour == kRgb || h.colour == kRgba) && c->data.size() == 6) {
            e.background = {be16(d), be16(d + 2), be16(d + 4)};
        }
        // A 16-bit image reduced to 8 bits: the background follows.
        if (e.background && sizeof(P) == 4 && h.depth == 16) {
            for (uint32_t& v : *e.background) v &= 0xFF;
        }
    }
    if (const Chunk* c = in.find("sBIT")) {
        const auto* d = reinterpret_cast<const uint8_t*>(c->data.data());
        const uint32_t max = h.colour == kPalette ? 8 : h.depth;
        auto at = [&](size_t i) { return i < c->data.size() && d[i] ? std::min<uint32_t>(d[i], max) : max; };
        switch (h.colour) {
            case kGrey: e.sig = {at(0), at(0), at(0), at(0), max}; break;
            case kGreyAlpha: e.sig = {at(0), at(0), at(0), at(0), at(1)}; break;
            case kRgb: case kPalette: e.sig = {at(0), at(1), at(2), std::max({at(0), at(1), at(2)}), max}; break;
            default: e.sig = {at(0), at(1), at(2), std::max({at(0), at(1), at(2)}), at(3)}; break;
        }
    }
    if (const Chunk* c = in.find("hIST"); c && h.colour == kPalette && c->data.size() == palette.size() * 2) {
        for (size_t i = 0; i < palette.size(); ++i) {
            P p = palette[i];
            e.hist.push_back({uint32_t(make<uint32_t>(ch(p, 0), ch(p, 1), ch(p, 2), ch(p, 3))),
                              be16(reinterpret_cast<const uint8_t*>(c->data.data()) + i * 2)});
        }
    }
    return e;
}

// The sample value of a canonical channel at a grey depth below 8 (or as is).
uint32_t at_depth(uint32_t v, uint32_t depth) { return depth >= 8 ? v : v / (255 / ((1u << depth) - 1)); }

bool fits_depth(uint32_t v, uint32_t depth) { return depth >= 8 || v % (255 / ((1u << depth) - 1)) == 0; }

// What the pixels allow.
template <class P>
struct Analysis {
    bool opaque = true, grey = true, binary_alpha = true;
    std::optional<P> key;  // usable colour key (RGB)
    std::vector<uint32_t> colours;  // distinct RGBA8 in order of first appearance, when <= 256 (8-bit only)
    bool few_colours = false;
    uint32_t grey_depth = 8;
};

template <class P>
Analysis<P> analyse(const Pixels<P>& img, const Extras& extras) {
    Analysis<P> a;
    const uint32_t max = Traits<P>::kMax;
    std::optional<P> transparent;
    bool same_transparent = true;
    for (P p : img.px) {
        uint32_t al = ch(p, 3);
        if (al != max) {
            a.opaque = false;
            if (al != 0) a.binary_alpha = false;
            else if (!transparent) transparent = rgb_of(p);
            else if (*transparent != rgb_of(p)) same_transparent = false;
        }
        if (ch(p, 0) != ch(p, 1) || ch(p, 1) != ch(p, 2)) a.grey = false;
    }
    if (extras.background) {
        auto& bg = *extras.background;
        if (bg[0] != bg[1] || bg[1] != bg[2]) a.grey = false;
    }
    if (!a.opaque && a.binary_alpha && same_transparent && transparent) {
        bool clash = false;
        for (P p : img.px) {
            if (ch(p, 3) == max && rgb_of(p) == *transparent) {
                clash = true;
                break;
            }
        }
        if (!clash) a.key = transparent;
    }
    if constexpr (sizeof(P) == 4) {
        std::unordered_map<uint32_t, uint32_t> seen;
        seen.reserve(512);
        uint32_t last = 0;
        bool have_last = false;
        a.few_colours = true;
        for (P p : img.px) {
            if (have_last && p == last) continue;
            last = p;
            have_last = true;
            if (seen.emplace(p, uint32_t(a.colours.size())).second) {
                a.colours.push_back(p);
                if (a.colours.size() > 256) {
                    a.few_colours = false;
                    a.colours.clear();
                    break;
                }
            }
        }
        if (a.grey) {
            auto grey_ok = [&](uint32_t d) {
                for (P p : img.px) {
                    if (!fits_depth(ch(p, 0), d)) return false;
                }
                if (extras.background && !fits_depth((*extras.background)[0], d)) return false;
                return true;
            };
            // Distinct values are enough to test when there are few of them.
            for (uint32_t d : {1u, 2u, 4u}) {
                bool ok = true;
                if (a.few_colours) {
                    for (uint32_t c : a.colours) ok = ok && fits_depth(c & 0xFF, d);
                    if (extras.background) ok = ok && fits_depth((*extras.background)[0], d);
                } else {
                    ok = grey_ok(d);
                }
                if (ok) {
                    a.grey_depth = d;
                    break;
                }
            }
        }
    }
    return a;
}

// A 16-bit image whose every sample (and background) is a doubled byte.
bool reducible_to_8(const Pixels<uint64_t>& img, const Extras& extras) {
    for (uint64_t p : img.px) {
        if (((p >> 8) & 0x00FF00FF00FF00FFull) != (p & 0x00FF00FF00FF00FFull)) return false;
    }
    if (extras.background) {
        for (uint32_t v : *extras.background) {
            if ((v >> 8) != (v & 0xFF)) return false;
        }
    }
    return true;
}

Pixels<uint32_t> to_8(const Pixels<uint64_t>& img) {
    Pixels<uint32_t> out{img.width, img.height, std::vector<uint32_t>(img.px.size())};
    for (size_t i = 0; i < img.px.size(); ++i) {
        uint64_t p = img.px[i];
        out.px[i] = make<uint32_t>(ch(p, 0) & 0xFF, ch(p, 1) & 0xFF, ch(p, 2) & 0xFF, ch(p, 3) & 0xFF);
    }
    return out;
}

uint32_t palette_depth(size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// Entries with transparency first (the tRNS chunk then stops early); the rest
// in order of first appearance.
std::vector<uint32_t> order_palette(std::vector<uint32_t> colours) {
    std::stable_partition(colours.begin(), colours.end(), [](uint32_t c) { return (c >> 24) != 255; });
    return colours;
}

// The packed rows of the image in a format (without filter bytes).
template <class P>
std::vector<uint8_t> pack(const Pixels<P>& img, const Format& f) {
    const uint32_t channels = channels_of(f.colour);
    const size_t stride = row_bytes(img.width, channels, f.depth);
    std::vector<uint8_t> out(stride * img.height);
    std::unordered_map<uint32_t, uint8_t> index;
    for (size_t i = 0; i < f.palette.size(); ++i) index.emplace(f.palette[i], uint8_t(i));
    uint32_t last_colour = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t* row = out.data() + y * stride;
        const P* src = img.px.data() + size_t(y) * img.width;
        auto put_bits = [&](uint32_t x, uint32_t v) { row[size_t(x) * f.depth / 8] |= uint8_t(v << (8 - f.depth - size_t(x) * f.depth % 8)); };
        for (uint32_t x = 0; x < img.width; ++x) {
            P p = src[x];
            if (f.colour == kPalette) {
                uint32_t c = uint32_t(p);
                if (!have_last || c != last_colour) {
                    last_colour = c;
                    last_index = index.at(c);
                    have_last = true;
                }
                if (f.depth == 8) row[x] = last_index;
                else put_bits(x, last_index);
                continue;
            }
            const uint32_t n = channels;
            uint32_t v[4] = {ch(p, 0), ch(p, 1), ch(p, 2), ch(p, 3)};
            uint32_t samples[4];
            if (f.colour == kGrey) samples[0] = v[0];
            else if (f.colour == kGreyAlpha) samples[0] = v[0], samples[1] = v[3];
            else for (uint32_t c = 0; c < n; ++c) samples[c] = v[c];
            if (f.depth < 8) {
                put_bits(x, at_depth(samples[0], f.depth));
            } else if (f.depth == 8) {
                for (uint32_t c = 0; c < n; ++c) row[size_t(x) * n + c] = uint8_t(samples[c]);
            } else {
                for (uint32_t c = 0; c < n; ++c) {
                    row[(size_t(x) * n + c) * 2] = uint8_t(samples[c] >> 8);
                    row[(size_t(x) * n + c) * 2 + 1] = uint8_t(samples[c]);
                }
            }
        }
    }
    return out;
}

// ---- filtering and trials -----------------------------------------------------------------------------------

enum class Strategy { None, Sub, Entropy, Bigrams };
constexpr Strategy kStrategies[] = {Strategy::None, Strategy::Sub, Strategy::Entropy, Strategy::Bigrams};

void filter_row(uint8_t type, const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, uint32_t bpp) {
    switch (type) {
        case 0: std::memcpy(out, cur, n); break;
        case 1:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - (prev ? prev[i] : 0));
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0;
                out[i] = uint8_t(cur[i] - ((left + up) >> 1));
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0, ul = (prev && i >= bpp) ? prev[i - bpp] : 0;
                out[i] = uint8_t(cur[i] - paeth(left, up, ul));
            }
            break;
    }
}

// Smaller is better: -sum(c * log2 c) over the byte histogram (the row's
// Shannon entropy times its length, less a constant).
double entropy_score(const uint8_t* row, size_t n) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[row[i]];
    double sum = 0;
    for (uint32_t c : counts) {
        if (c > 1) sum += c * std::log2(double(c));
    }
    return -sum;
}

double bigram_score(const uint8_t* row, size_t n, std::vector<uint64_t>& seen) {
    std::fill(seen.begin(), seen.end(), 0);
    uint32_t distinct = 0;
    for (size_t i = 1; i < n; ++i) {
        uint32_t pair = uint32_t(row[i - 1]) << 8 | row[i];
        uint64_t bit = 1ull << (pair & 63);
        if (!(seen[pair >> 6] & bit)) {
            seen[pair >> 6] |= bit;
            ++distinct;
        }
    }
    return distinct;
}

// Rows [y0, y1) of the packed image filtered with one strategy into `out`
// (a filter byte and `stride` bytes per row). Each row needs only its own and
// the previous packed row, so ranges can be filtered on different threads.
void filter_rows(const uint8_t* rows, size_t stride, uint32_t y0, uint32_t y1, uint32_t bpp, Strategy s, uint8_t* out) {
    std::vector<uint8_t> trial[5];
    std::vector<uint64_t> seen;
    if (s == Strategy::Entropy || s == Strategy::Bigrams) {
        for (auto& t : trial) t.resize(stride + 1);
        seen.resize(65536 / 64);
    }
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* cur = rows + size_t(y) * stride;
        const uint8_t* prev = y ? cur - stride : nullptr;
        uint8_t* dst = out + size_t(y - y0) * (stride + 1);
        if (s == Strategy::None || s == Strategy::Sub) {
            dst[0] = s == Strategy::None ? 0 : 1;
            filter_row(dst[0], cur, prev, dst + 1, stride, bpp);
            continue;
        }
        int best = 0;
        double best_score = 0;
        for (int t = 0; t < 5; ++t) {
            trial[t][0] = uint8_t(t);
            filter_row(uint8_t(t), cur, prev, trial[t].data() + 1, stride, bpp);
            double score = s == Strategy::Entropy ? entropy_score(trial[t].data(), stride + 1)
                                                  : bigram_score(trial[t].data(), stride + 1, seen);
            if (t == 0 || score < best_score) {
                best = t;
                best_score = score;
            }
        }
        std::memcpy(dst, trial[best].data(), stride + 1);
    }
}

// Bytes of filtered rows that one task of the trials handles.
constexpr size_t kSegmentBytes = 1 << 20;

uint32_t rows_per_segment(size_t stride) { return uint32_t(std::max<size_t>(1, kSegmentBytes / (stride + 1))); }

// The whole image filtered, segment k (rows_per_segment rows) with plan[k],
// or every segment with plan[0] when the plan holds one strategy; segments on
// the worker pool.
Bytes filter_image(std::span<const uint8_t> rows, size_t stride, uint32_t height, uint32_t bpp,
                   const std::vector<Strategy>& plan) {
    Bytes out((stride + 1) * height);
    const uint32_t step = rows_per_segment(stride);
    tbb::parallel_for(uint32_t(0), (height + step - 1) / step, [&](uint32_t k) {
        const uint32_t y0 = k * step, y1 = std::min(height, y0 + step);
        filter_rows(rows.data(), stride, y0, y1, bpp, plan[plan.size() == 1 ? 0 : k],
                    out.data.get() + size_t(y0) * (stride + 1));
    });
    return out;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

Compressor compressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return c;
}

std::string zlib_compress(const uint8_t* data, size_t size, int level) {
    Compressor c = compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c.get(), size));
    size_t n = libdeflate_zlib_compress(c.get(), data, size, out.data.get(), out.size);
    return std::string(reinterpret_cast<const char*>(out.data.get()), n);
}

std::string zlib_compress(const Bytes& data, int level) { return zlib_compress(data.data.get(), data.size, level); }

// ---- writing ---------------------------------------------------------------------------------------------------

void put_chunk(std::string& out, const std::string& type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    size_t start = out.size();
    out += type;
    out += data;
    put32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

std::string be16s(uint32_t v) { return {char(v >> 8), char(v)}; }

// bKGD, sBIT and hIST rewritten for the output form; nullopt drops the chunk.
std::optional<std::string> convert_extra(const Chunk& c, const Format& f, const Extras& e) {
    if (c.type == "bKGD" && e.background) {
        auto bg = *e.background;
        if (f.colour == kPalette) {
            for (size_t i = 0; i < f.palette.size(); ++i) {
                uint32_t p = f.palette[i];
                if ((p & 0xFF) == bg[0] && (p >> 8 & 0xFF) == bg[1] && (p >> 16 & 0xFF) == bg[2]) return std::string(1, char(i));
            }
            return std::nullopt;  // not reached: the palette holds the background
        }
        if (f.colour == kGrey || f.colour == kGreyAlpha) return be16s(at_depth(bg[0], f.depth));
        return be16s(bg[0]) + be16s(bg[1]) + be16s(bg[2]);
    }
    if (c.type == "sBIT" && e.sig) {
        auto s = *e.sig;
        const uint32_t max = f.colour == kPalette ? 8 : f.depth;
        auto v = [&](uint32_t bits) { return char(std::clamp<uint32_t>(bits, 1, max)); };
        switch (f.colour) {
            case kGrey: return std::string{v(s[3])};
            case kGreyAlpha: return std::string{v(s[3]), v(s[4])};
            case kRgb: case kPalette: return std::string{v(s[0]), v(s[1]), v(s[2])};
            default: return std::string{v(s[0]), v(s[1]), v(s[2]), v(s[4])};
        }
    }
    if (c.type == "hIST") {
        if (f.colour != kPalette || e.hist.empty()) return std::nullopt;
        std::string out;
        for (uint32_t p : f.palette) {
            uint32_t sum = 0;
            for (auto& [colour, count] : e.hist) {
                if (colour == p) sum += count;
            }
            out += be16s(std::min<uint32_t>(sum, 0xFFFF));
        }
        return out;
    }
    return c.data;
}

// Chunks that must come before PLTE when they stood before IDAT in an image
// that had no PLTE; the rest of that group goes after it.
bool before_plte(const std::string& type) {
    return type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "sBIT" || type == "cICP" ||
           type == "mDCv" || type == "cLLi";
}

std::string assemble(const Parsed& in, const Format& f, const Extras& e, const std::string& zdata, uint32_t width, uint32_t height) {
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += char(f.depth);
    ihdr += char(f.colour);
    ihdr += std::string(3, '\0');
    put_chunk(out, "IHDR", ihdr);
    auto emit = [&](const PlacedChunk& c) {
        if (auto data = convert_extra(c.chunk, f, e)) put_chunk(out, c.chunk.type, *data);
    };
    const bool moved = !in.has_plte;  // the input had no PLTE to place chunks around
    for (const auto& c : in.ancillary) {
        if (c.place == Place::BeforePlte && (!moved || before_plte(c.chunk.type))) emit(c);
    }
    if (f.colour == kPalette) {
        std::string plte, trns;
        for (uint32_t p : f.palette) {
            plte += char(p & 0xFF);
            plte += char(p >> 8 & 0xFF);
            plte += char(p >> 16 & 0xFF);
            trns += char(p >> 24);
        }
        while (!trns.empty() && uint8_t(trns.back()) == 255) trns.pop_back();
        put_chunk(out, "PLTE", plte);
        if (!trns.empty()) put_chunk(out, "tRNS", trns);
    } else if (f.key) {
        auto& k = *f.key;
        put_chunk(out, "tRNS", f.colour == kGrey ? be16s(k[0]) : be16s(k[0]) + be16s(k[1]) + be16s(k[2]));
    }
    for (const auto& c : in.ancillary) {
        if (c.place == Place::BeforeIdat || (c.place == Place::BeforePlte && moved && !before_plte(c.chunk.type))) emit(c);
    }
    for (size_t at = 0; at < zdata.size() || at == 0; at += kMaxChunkData) {
        put_chunk(out, "IDAT", zdata.substr(at, kMaxChunkData));
    }
    for (const auto& c : in.ancillary) {
        if (c.place == Place::AfterIdat) emit(c);
    }
    put_chunk(out, "IEND", "");
    return out;
}

// ---- choosing -------------------------------------------------------------------------------------------------

// The candidate forms of the pixels; the first is the input's own form when
// the file is animated (its frames are stored in that form and must keep it).
template <class P>
std::vector<Format> candidates(const Parsed& in, const Pixels<P>& img, const Extras& extras) {
    const Header& h = in.header;
    const Analysis<P> a = analyse(img, extras);
    const uint8_t depth = sizeof(P) == 4 ? 8 : 16;
    // A colour profile fixes whether the image is grey or in colour.
    const bool profile = in.find("iCCP") || in.find("cICP");
    const bool input_grey = h.colour == kGrey || h.colour == kGreyAlpha;
    const bool grey = a.grey && (!profile || input_grey);
    std::vector<Format> out;
    Format direct;
    direct.depth = depth;
    const bool alpha = !a.opaque && !a.key;
    if (grey) {
        direct.colour = alpha ? kGreyAlpha : kGrey;
        if (!alpha && depth == 8) direct.depth = uint8_t(a.grey_depth);
    } else {
        direct.colour = alpha ? kRgba : kRgb;
    }
    if (a.key) {
        P k = *a.key;
        direct.key = {at_depth(ch(k, 0), direct.depth), ch(k, 1), ch(k, 2)};
        if (grey && direct.depth < 8 && !fits_depth(ch(k, 0), direct.depth)) {
            direct.depth = 8;
            direct.key = {ch(k, 0), 0, 0};
        }
    }
    const bool hist_needs_palette = !extras.hist.empty();
    if (!hist_needs_palette || !a.few_colours) out.push_back(direct);
    if constexpr (sizeof(P) == 4) {
        if (a.few_colours && !(profile && input_grey)) {
            std::vector<uint32_t> colours = a.colours;
            if (extras.background) {
                auto& bg = *extras.background;
                bool found = false;
                for (uint32_t c : colours) found = found || (c & 0xFFFFFF) == (bg[0] | bg[1] << 8 | bg[2] << 16);
                if (!found) colours.push_back(make<uint32_t>(bg[0], bg[1], bg[2], 255));
            }
            if (colours.size() <= 256) {
                Format pal;
                pal.colour = kPalette;
                pal.palette = order_palette(std::move(colours));
                pal.depth = uint8_t(palette_depth(pal.palette.size()));
                // A grey form at no more bits per pixel is always at least as small.
                const uint32_t direct_bits = channels_of(direct.colour) * direct.depth;
                if (direct_bits > pal.depth || hist_needs_palette || out.empty()) out.push_back(std::move(pal));
            }
        }
    }
    return out;
}

size_t overhead(const Format& f) {
    if (f.colour != kPalette) return f.key ? 12 + (f.colour == kGrey ? 2 : 6) : 0;
    size_t trns = 0;
    for (size_t i = 0; i < f.palette.size(); ++i) {
        if ((f.palette[i] >> 24) != 255) trns = i + 1;
    }
    return 12 + f.palette.size() * 3 + (trns ? 12 + trns : 0);
}

// What one worker thread reuses from one segment of the trials to the next.
struct TrialScratch {
    Compressor fast = compressor(kTrialLevel);
    Bytes filtered{kSegmentBytes + (64 << 10)}, deflated{kSegmentBytes + (64 << 10)};
};

// One segment of rows of one form with one strategy, and its fast size.
struct Task {
    size_t format;
    uint32_t segment;
    Strategy strategy;
    size_t size = 0;
};

// Every task's size on the worker pool; the threads' buffers are given back
// on return, before the final compression.
template <class Size>
void measure(std::vector<Task>& tasks, const Size& size_of) {
    tbb::enumerable_thread_specific<TrialScratch> scratch;
    tbb::parallel_for(size_t(0), tasks.size(), [&](size_t i) { tasks[i].size = size_of(tasks[i], scratch.local()); });
}

template <class P>
Result<std::string> optimise(const Parsed& in, Pixels<P> img) {
    const Extras extras = read_extras<P>(in, [&] {
        std::vector<P> pal;
        for (size_t i = 0; i < in.plte.size() / 3; ++i) {
            uint32_t a = i < in.trns.size() ? uint8_t(in.trns[i]) : 255;
            pal.push_back(make<P>(uint8_t(in.plte[i * 3]), uint8_t(in.plte[i * 3 + 1]), uint8_t(in.plte[i * 3 + 2]), a));
        }
        return pal;
    }());
    std::vector<Format> formats = candidates(in, img, extras);
    std::vector<std::vector<uint8_t>> packed(formats.size());
    tbb::parallel_for(size_t(0), formats.size(), [&](size_t i) { packed[i] = pack(img, formats[i]); });
    const uint32_t width = img.width, height = img.height;
    img.px = std::vector<P>();  // the packed forms are all that is needed from here on
    auto stride_of = [&](size_t f) { return row_bytes(width, channels_of(formats[f].colour), formats[f].depth); };
    auto bpp_of = [&](size_t f) { return filter_bpp(channels_of(formats[f].colour), formats[f].depth); };
    auto filtered = [&](size_t f, const std::vector<Strategy>& plan) {
        return filter_image(packed[f], stride_of(f), height, bpp_of(f), plan);
    };
    constexpr size_t kCount = std::size(kStrategies);
    // Small images are ranked by their final compression itself, which then
    // needs no second run.
    const bool exact = [&] {
        for (const auto& p : packed) {
            if (p.size() + height > kExactTrialBytes) return false;
        }
        return true;
    }();
    if (exact) {
        std::vector<std::string> compressed(formats.size() * kCount);
        tbb::parallel_for(size_t(0), compressed.size(), [&](size_t i) {
            compressed[i] = zlib_compress(filtered(i / kCount, {kStrategies[i % kCount]}), kFinalLevel);
        });
        size_t best = 0;
        for (size_t i = 1; i < compressed.size(); ++i) {
            if (compressed[i].size() + overhead(formats[i / kCount]) <
                compressed[best].size() + overhead(formats[best / kCount])) {
                best = i;
            }
        }
        return assemble(in, formats[best / kCount], extras, compressed[best], width, height);
    }
    // Larger images are ranked by a fast compression of each segment of rows
    // with each strategy, every pair a task of its own (no trial is held
    // whole). Each segment then keeps the strategy that did best on it, and
    // each form is worth the sum of its segments' best sizes; the winning
    // form's plan is filtered again and compressed at the final level.
    std::vector<Task> tasks;
    for (size_t f = 0; f < formats.size(); ++f) {
        const uint32_t step = rows_per_segment(stride_of(f));
        for (uint32_t k = 0; k * step < height; ++k) {
            for (Strategy s : kStrategies) tasks.push_back({f, k, s});
        }
    }
    measure(tasks, [&](const Task& task, TrialScratch& s) {
        const size_t stride = stride_of(task.format);
        const uint32_t step = rows_per_segment(stride);
        const uint32_t y0 = task.segment * step, y1 = std::min(height, y0 + step);
        const size_t size = size_t(y1 - y0) * (stride + 1);
        if (s.filtered.size < size) s.filtered = Bytes(size);
        const size_t bound = libdeflate_deflate_compress_bound(s.fast.get(), size);
        if (s.deflated.size < bound) s.deflated = Bytes(bound);
        filter_rows(packed[task.format].data(), stride, y0, y1, bpp_of(task.format), task.strategy, s.filtered.data.get());
        return libdeflate_deflate_compress(s.fast.get(), s.filtered.data.get(), size, s.deflated.data.get(), s.deflated.size);
    });
    std::vector<std::vector<Strategy>> plans(formats.size());
    std::vector<size_t> sizes(formats.size());
    for (size_t i = 0; i < tasks.size(); i += kCount) {  // the strategies of one segment
        const Task* best = std::min_element(&tasks[i], &tasks[i] + kCount,
                                            [](const Task& a, const Task& b) { return a.size < b.size; });
        plans[best->format].push_back(best->strategy);
        sizes[best->format] += best->size;
    }
    size_t best = 0;
    for (size_t f = 1; f < formats.size(); ++f) {
        if (sizes[f] + overhead(formats[f]) < sizes[best] + overhead(formats[best])) best = f;
    }
    return assemble(in, formats[best], extras, zlib_compress(filtered(best, plans[best]), kFinalLevel), width, height);
}

// An animated file keeps its own form: only the default image is recompressed.
template <class P>
Result<std::string> recompress_only(const Parsed& in, const Pixels<P>& img) {
    if (in.header.interlace) return fail("Interlaced animated PNG files are not supported");
    (void)img;  // decoded only to check the default image
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    put32(ihdr, in.header.width);
    put32(ihdr, in.header.height);
    ihdr += char(in.header.depth);
    ihdr += char(in.header.colour);
    ihdr += std::string(3, '\0');
    put_chunk(out, "IHDR", ihdr);
    for (const auto& c : in.ancillary) {
        if (c.place == Place::BeforePlte) put_chunk(out, c.chunk.type, c.chunk.data);
    }
    if (in.has_plte) put_chunk(out, "PLTE", in.plte);
    if (in.has_trns) put_chunk(out, "tRNS", in.trns);
    for (const auto& c : in.ancillary) {
        if (c.place == Place::BeforeIdat) put_chunk(out, c.chunk.type, c.chunk.data);
    }
    put_chunk(out, "IDAT", in.idat);
    for (const auto& c : in.ancillary) {
        if (c.place == Place::AfterIdat) put_chunk(out, c.chunk.type, c.chunk.data);
    }
    put_chunk(out, "IEND", "");
    return out;
}

template <class P>
Result<std::string> run(Parsed& in) {
    QM_TRY(Pixels<P> img, decode<P>(in));
    if (in.find("acTL")) return recompress_only(in, img);
    in.idat = std::string();  // decoded: the pixels are all that is needed from here on
    if constexpr (sizeof(P) == 8) {
        const Extras probe = read_extras<P>(in, {});
        if (reducible_to_8(img, probe)) {
            Pixels<uint32_t> narrow = to_8(img);
            img.px = std::vector<P>();
            return optimise(in, std::move(narrow));
        }
    }
    return optimise(in, std::move(img));
}

}  // namespace

Result<std::string> optimize_bytes(std::span<const uint8_t> png) {
    try {
        QM_TRY(Parsed in, parse(png));
        return in.header.depth == 16 ? run<uint64_t>(in) : run<uint32_t>(in);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while optimising the PNG file");
    }
}

Result<std::string> encode_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, int level) {
    try {
        const size_t stride = size_t(width) * 4;
        if (rgba.size() != stride * height) return fail("Failed to encode png data");
        Format f;  // 8-bit RGBA
        std::string zdata = zlib_compress(filter_image(rgba, stride, height, 4, {Strategy::Entropy}), level);
        return assemble(Parsed{}, f, Extras{}, zdata, width, height);
    } catch (const std::bad_alloc&) {
        return fail("Failed to encode png data");
    }
}

Status optimize_file(const std::string& input, const std::string& output) {
    QM_TRY(OpenedFile file, open_regular_file(input, kImageFile));
    // The times as they were before this read touched the access time.
    const struct stat st = file.st;
    const FileTimes times{st.st_atim, st.st_mtim};
    QM_TRY(std::string bytes, read_opened_file(file, input, kImageFile));
    QM_TRY(std::string optimised, optimize_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    // Never larger than the input: when no form is smaller, its bytes stay.
    const bool kept = optimised.size() >= bytes.size();
    struct stat out {};
    if (kept && ::stat(output.c_str(), &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
        const struct timespec both[2] = {st.st_atim, st.st_mtim};
        ::futimens(file.fd.get(), both);  // best effort: only the reading touched it
        return {};
    }
    return replace_file_atomic(
        output, st.st_mode & 07777, [&](int fd) { return write_all(fd, kept ? bytes : optimised); }, times);
}

}  // namespace qm::png_optimize
