/*
 * Builds a PNG file as one string by appending chunks in the order the format requires. assemble
 * writes a new form: it places the input's ancillary chunks around the new PLTE, tRNS and IDAT,
 * passing each through convert_extra, which rewrites or drops those that depend on the colour
 * form. assemble_unchanged writes the parsed chunks back with their data untouched. Both begin
 * with start_file and send each chunk through put_chunk, so lengths and checksums are computed
 * afresh.
 */
#include "thelib/image/png_write.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <optional>

namespace qm::png_optimize {

namespace {

// Big-endian, as PNG requires: the top byte goes first.
void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char(v >> s);
}

void put_chunk(std::string& out, const std::string& type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    size_t start = out.size();
    out += type;
    out += data;
    put32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// The braces build the string from two characters, so a zero byte is kept and the length is always
// 2.
std::string be16s(uint32_t v) { return {char(v >> 8), char(v)}; }

// bKGD, sBIT and hIST rewritten for the output form; nullopt drops the chunk.
std::optional<std::string> convert_extra(const Chunk& c, const Format& f, const Extras& e) {
    if (c.type == "bKGD" && e.background) {
        auto bg = *e.background;
        if (f.colour == kPalette) {
            for (size_t i = 0; i < f.palette.size(); ++i) {
                uint32_t p = f.palette[i];
                // Matches RGB only and takes the first hit, in line with candidates, which adds
                // the background only when no entry has its RGB.
                if ((p & 0xFF) == bg[0] && (p >> 8 & 0xFF) == bg[1] && (p >> 16 & 0xFF) == bg[2]) return std::string(1, char(i));
            }
            return std::nullopt;  // not reached: the palette holds the background
        }
        // Exact, because analyse let the background limit the grey depth: 170 at 2 bits becomes 2.
        if (f.colour == kGrey || f.colour == kGreyAlpha) return be16s(at_depth(bg[0], f.depth));
        return be16s(bg[0]) + be16s(bg[1]) + be16s(bg[2]);
    }
    if (c.type == "sBIT" && e.sig) {
        auto s = *e.sig;
        const uint32_t max = f.colour == kPalette ? 8 : f.depth;
        // PNG wants at least 1 and at most the sample depth, so 8 significant bits become 2 in a
        // 2-bit grey image.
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
            // Input entries with the same colour share one output entry, so their counts are added
            // and capped at 16 bits: 40000 + 30000 is written as 65535. An entry without a count
            // gets 0.
            uint32_t sum = 0;
            for (auto& [colour, count] : e.hist) {
                if (colour == p) sum += count;
            }
            out += be16s(std::min<uint32_t>(sum, 0xFFFF));
        }
        return out;
    }
    // Chunks not handled above are copied byte for byte.
    return c.data;
}

// Chunks that must come before PLTE when they stood before IDAT in an image
// that had no PLTE; the rest of that group goes after it.
bool before_plte(const std::string& type) {
    return type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "sBIT" || type == "cICP" ||
           type == "mDCv" || type == "cLLi";
}

// The signature and the IHDR chunk.
std::string start_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour) {
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += char(depth);
    ihdr += char(colour);
    // The compression, filter and interlace methods, all 0, so the image data must not be
    // interlaced. run refuses interlaced animated files before assemble_unchanged could get one.
    ihdr += std::string(3, '\0');
    put_chunk(out, "IHDR", ihdr);
    return out;
}

}  // namespace

// zdata is the complete zlib stream of the filtered rows, and they must match the width, height
// and format given here.
std::string assemble(const Parsed& in, const Format& f, const Extras& e, const std::string& zdata, uint32_t width,
                     uint32_t height) {
    std::string out = start_file(width, height, f.depth, f.colour);
    auto emit = [&](const PlacedChunk& c) {
        if (auto data = convert_extra(c.chunk, f, e)) put_chunk(out, c.chunk.type, *data);
    };
    const bool moved = !in.has_plte;  // the input had no PLTE to place chunks around
    for (const auto& c : in.ancillary) {
        // For BeforePlte chunks this test and the one in the loop after PLTE are exact opposites,
        // so each is emitted at one place only.
        if (c.place == Place::BeforePlte && (!moved || before_plte(c.chunk.type))) emit(c);
    }
    if (f.colour == kPalette) {
        std::string plte, trns;
        for (uint32_t p : f.palette) {
            plte += char(p & 0xFF);
            plte += char(p >> 8 & 0xFF);
            plte += char(p >> 16 & 0xFF);
            // One alpha per entry, with trailing 255s trimmed since PNG takes missing entries as
            // opaque. Alphas 0, 128, 255, 255 leave two bytes, and an opaque palette gets no tRNS.
            trns += char(p >> 24);
        }
        while (!trns.empty() && uint8_t(trns.back()) == 255) trns.pop_back();
        put_chunk(out, "PLTE", plte);
        if (!trns.empty()) put_chunk(out, "tRNS", trns);
    } else if (f.key) {
        auto& k = *f.key;
        // candidates sets a key only for grey or RGB without alpha: one 16-bit sample for grey,
        // three for RGB.
        put_chunk(out, "tRNS", f.colour == kGrey ? be16s(k[0]) : be16s(k[0]) + be16s(k[1]) + be16s(k[2]));
    }
    for (const auto& c : in.ancillary) {
        if (c.place == Place::BeforeIdat || (c.place == Place::BeforePlte && moved && !before_plte(c.chunk.type))) emit(c);
    }
    // Splits the stream at the chunk size limit. The test for at == 0 writes one IDAT even if the
    // stream is empty.
    for (size_t at = 0; at < zdata.size() || at == 0; at += kMaxChunkData) {
        put_chunk(out, "IDAT", zdata.substr(at, kMaxChunkData));
    }
    for (const auto& c : in.ancillary) {
        if (c.place == Place::AfterIdat) emit(c);
    }
    put_chunk(out, "IEND", "");
    return out;
}

// Needs in.idat still filled, so run calls it before releasing that data. PLTE keeps its order
// here, so index-based chunks such as bKGD stay valid without conversion.
std::string assemble_unchanged(const Parsed& in) {
    std::string out = start_file(in.header.width, in.header.height, in.header.depth, in.header.colour);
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

}  // namespace qm::png_optimize
