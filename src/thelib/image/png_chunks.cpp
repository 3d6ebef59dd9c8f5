/*
 * Splits a PNG into its chunks in one forward pass, without inflating anything. The first chunk
 * must be a valid IHDR; after it, each chunk is checked against what has been seen so far and then
 * stored, joined to the image data or refused. Rules that need the whole file, such as a palette
 * image having a PLTE, are tested once IEND ends the loop. Bytes after IEND are not looked at.
 */
#include "thelib/image/png_chunks.hpp"

#include <cstring>

#include "thelib/base/byte_order.hpp"

namespace qm::png_optimize {

namespace {

// Accepts only the depths PNG allows for each colour type: a palette image may have 4 bits but not
// 16, and RGB may have 8 but not 4. The decoder's shifts and row sizes rely on this.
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

}  // namespace

Result<Parsed> parse(std::span<const uint8_t> file) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return fail("Not a PNG file: invalid signature");
    Parsed out;
    size_t pos = 8;
    bool seen_ihdr = false, seen_idat = false, seen_iend = false, idat_ended = false;
    while (!seen_iend) {
        // A chunk takes 12 bytes besides its data: length, name and checksum, 4 each. As pos never
        // passes the end of the file, the subtraction cannot wrap, and this test keeps the one
        // below from wrapping too.
        if (file.size() - pos < 12) return fail("Invalid PNG: truncated chunk");
        const uint32_t length = be32(&file[pos]);
        if (length > kMaxChunkData || length > file.size() - pos - 12) return fail("Invalid PNG: truncated chunk");
        std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        for (char c : type) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail("Invalid PNG: bad chunk name");
        }
        std::string data(reinterpret_cast<const char*>(&file[pos + 8]), length);
        // Steps over data and checksum alike: IHDR starts at 8 with 13 bytes of data, so the next
        // chunk starts at 33.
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
        // Set before the type is handled, so that IDAT, tEXt, IDAT fails at the second IDAT while
        // adjacent ones are joined.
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
            // A capital first letter marks a chunk that a reader must understand to show the
            // image, so an unknown one cannot just be carried along.
            return fail("Invalid PNG: unknown critical chunk " + type);
        } else {
            // Without a PLTE, everything ahead of the image data counts as BeforePlte.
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
    // The test waits until here because a palette's tRNS is measured against PLTE. For grey with
    // alpha and RGBA no size fits, so their tRNS is dropped. Afterwards has_trns guarantees a
    // chunk of the right length, which decode relies on.
    if (out.has_trns && !trns_fits) {
        out.has_trns = false;
        out.trns.clear();
    }
    return out;
}

}  // namespace qm::png_optimize
