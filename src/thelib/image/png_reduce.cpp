/*
 * Works out which smaller forms can hold an image exactly and packs its pixels into them.
 * read_extras comes first, because the background it returns limits what analyse may report;
 * candidates turns that report into a list of formats, and pack then runs once per format. For
 * 16-bit input, to_8 is exact only after reducible_to_8 has returned true, and the extras are then
 * read again at 8 bits. No state is kept between calls: the Format carries the agreement, and pack
 * relies on its palette holding each pixel's colour and on its depth fitting each grey value.
 */
#include "thelib/image/png_reduce.hpp"

#include <algorithm>
#include <unordered_map>

#include "thelib/base/byte_order.hpp"

namespace qm::png_optimize {

namespace {

// Grey levels at a depth below 8 are evenly spaced: 255 apart at 1 bit, 85 at 2 bits, 17 at 4
// bits. A value fits when it is a multiple of that step, so 170 fits 2 bits (2 * 85) and 100 does
// not. This is what lets at_depth divide without a remainder.
bool fits_depth(uint32_t v, uint32_t depth) { return depth >= 8 || v % (255 / ((1u << depth) - 1)) == 0; }

// What the pixels allow.
template <class P>
struct Analysis {
    // These start true and are only cleared by a counterexample.
    bool opaque = true, grey = true, binary_alpha = true;
    std::optional<P> key;  // usable colour key (RGB)
    std::vector<uint32_t> colours;  // distinct RGBA8 in order of first appearance, when <= 256 (8-bit only)
    bool few_colours = false;
    // Stays 8 unless a grey image with 8-bit samples passes the test for a smaller depth.
    uint32_t grey_depth = 8;
};

template <class P>
Analysis<P> analyse(const Pixels<P>& img, const Extras& extras) {
    Analysis<P> a;
    const uint32_t max = Traits<P>::kMax;
    // The RGB of the first fully transparent pixel. A second hidden RGB rules out a key, since a
    // key names one colour and would lose the other.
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
    // The background is stored in the output's own colour type, so a coloured background keeps
    // grey pixels from being written as grey.
    if (extras.background) {
        auto& bg = *extras.background;
        if (bg[0] != bg[1] || bg[1] != bg[2]) a.grey = false;
    }
    if (!a.opaque && a.binary_alpha && same_transparent && transparent) {
        // A key makes each pixel of its RGB transparent, so a single opaque pixel of that colour
        // rules it out.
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
            // Runs of one colour skip the hash lookup. have_last is needed because 0 is itself a
            // valid pixel, transparent black.
            if (have_last && p == last) continue;
            last = p;
            have_last = true;
            if (seen.emplace(p, uint32_t(a.colours.size())).second) {
                a.colours.push_back(p);
                // The 257th distinct colour ends the count, as a palette holds at most 256. The
                // list is cleared so that a partial one is not taken for the whole.
                if (a.colours.size() > 256) {
                    a.few_colours = false;
                    a.colours.clear();
                    break;
                }
            }
        }
        if (a.grey) {
            // Fully transparent pixels are tested too, so a key taken from them also fits the
            // depth that is found.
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
                    // The low byte is red, which stands for the grey value because a.grey already
                    // proved the three channels equal.
                    for (uint32_t c : a.colours) ok = ok && fits_depth(c & 0xFF, d);
                    if (extras.background) ok = ok && fits_depth((*extras.background)[0], d);
                } else {
                    ok = grey_ok(d);
                }
                if (ok) {
                    // Depths are tried from 1 upwards, so the first that fits is the smallest.
                    a.grey_depth = d;
                    break;
                }
            }
        }
    }
    return a;
}

// PNG has no 3-bit depth, so 5 colours already take 4 bits, and 17 take 8.
uint32_t palette_depth(size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// Entries with transparency first (the tRNS chunk then stops early); the rest
// in order of first appearance.
std::vector<uint32_t> order_palette(std::vector<uint32_t> colours) {
    // Alphas 255, 0, 255, 128 become 0, 128, 255, 255, and tRNS then needs two bytes instead of
    // four. Since this moves indices, the background and the histogram are matched by colour, not
    // by their old index.
    std::stable_partition(colours.begin(), colours.end(), [](uint32_t c) { return (c >> 24) != 255; });
    return colours;
}

}  // namespace

// Values come out at the sample depth of P, whatever the input's own depth. A bKGD whose size does
// not suit the colour type, or whose index is past the palette, leaves the background unset.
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
            // Scales a low-depth grey to 0..255: at 2 bits, 2 becomes 2 * 255 / 3 = 170. The mask
            // drops bits above the depth first.
            if (h.depth < 8) v = (v & ((1u << h.depth) - 1)) * 255 / ((1u << h.depth) - 1);
            e.background = {v, v, v};
        } else if ((h.colour == kRgb || h.colour == kRgba) && c->data.size() == 6) {
            e.background = {be16(d), be16(d + 2), be16(d + 4)};
        }
        // A 16-bit image reduced to 8 bits: the background follows.
        if (e.background && sizeof(P) == 4 && h.depth == 16) {
            // The low byte is enough because optimise works on 8-bit pixels of a 16-bit file only
            // after reducible_to_8 accepted the background: 0xABAB becomes 0xAB.
            for (uint32_t& v : *e.background) v &= 0xFF;
        }
    }
    if (const Chunk* c = in.find("sBIT")) {
        const auto* d = reinterpret_cast<const uint8_t*>(c->data.data());
        // Palette entries have 8-bit samples whatever the depth of the indices.
        const uint32_t max = h.colour == kPalette ? 8 : h.depth;
        // A missing or zero entry counts as full precision, and a larger one is capped at the
        // sample depth.
        auto at = [&](size_t i) { return i < c->data.size() && d[i] ? std::min<uint32_t>(d[i], max) : max; };
        switch (h.colour) {
            case kGrey: e.sig = {at(0), at(0), at(0), at(0), max}; break;
            case kGreyAlpha: e.sig = {at(0), at(0), at(0), at(0), at(1)}; break;
            // The grey slot takes the largest of the three, so that no channel's significant bits
            // are understated if the image is written as grey.
            case kRgb: case kPalette: e.sig = {at(0), at(1), at(2), std::max({at(0), at(1), at(2)}), max}; break;
            default: e.sig = {at(0), at(1), at(2), std::max({at(0), at(1), at(2)}), at(3)}; break;
        }
    }
    // Accepted only with exactly one 16-bit count per palette entry; otherwise hist stays empty
    // and does not force a palette.
    if (const Chunk* c = in.find("hIST"); c && h.colour == kPalette && c->data.size() == palette.size() * 2) {
        for (size_t i = 0; i < palette.size(); ++i) {
            P p = palette[i];
            e.hist.push_back({uint32_t(make<uint32_t>(ch(p, 0), ch(p, 1), ch(p, 2), ch(p, 3))),
                              be16(reinterpret_cast<const uint8_t*>(c->data.data()) + i * 2)});
        }
    }
    return e;
}

// A 16-bit image whose every sample (and background) is a doubled byte.
bool reducible_to_8(const Pixels<uint64_t>& img, const Extras& extras) {
    for (uint64_t p : img.px) {
        // Compares the high and low bytes of all four samples at once. A sample 0xABAB passes and
        // 0xAB00 fails; the mask removes the bits that the shift brings in from the neighbouring
        // sample.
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
        // Keeps the low byte of each sample, which equals the high byte once reducible_to_8 has
        // passed.
        out.px[i] = make<uint32_t>(ch(p, 0) & 0xFF, ch(p, 1) & 0xFF, ch(p, 2) & 0xFF, ch(p, 3) & 0xFF);
    }
    return out;
}

template <class P>
std::vector<Format> candidates(const Parsed& in, const Pixels<P>& img, const Extras& extras) {
    const Header& h = in.header;
    const Analysis<P> a = analyse(img, extras);
    const uint8_t depth = sizeof(P) == 4 ? 8 : 16;
    // A colour profile fixes whether the image is grey or in colour.
    const bool profile = in.find("iCCP") || in.find("cICP");
    const bool input_grey = h.colour == kGrey || h.colour == kGreyAlpha;
    // With a profile present, grey is used only if the input was grey; a grey input with a profile
    // likewise gets no palette form below.
    const bool grey = a.grey && (!profile || input_grey);
    std::vector<Format> out;
    Format direct;
    direct.depth = depth;
    // A key replaces the alpha channel, so alpha is kept only when some pixel is not opaque and no
    // key was found.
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
    // Counts belong to palette entries, so with a histogram the direct form is offered only when
    // the colours do not fit a palette.
    if (!hist_needs_palette || !a.few_colours) out.push_back(direct);
    if constexpr (sizeof(P) == 4) {
        if (a.few_colours && !(profile && input_grey)) {
            std::vector<uint32_t> colours = a.colours;
            if (extras.background) {
                auto& bg = *extras.background;
                bool found = false;
                // Compares RGB without alpha, because bKGD in a palette image is only an index and
                // its entry's alpha does not matter.
                for (uint32_t c : colours) found = found || (c & 0xFFFFFF) == (bg[0] | bg[1] << 8 | bg[2] << 16);
                if (!found) colours.push_back(make<uint32_t>(bg[0], bg[1], bg[2], 255));
            }
            // A background added to 256 pixel colours makes 257, and the palette form is then
            // dropped.
            if (colours.size() <= 256) {
                Format pal;
                pal.colour = kPalette;
                pal.palette = order_palette(std::move(colours));
                pal.depth = uint8_t(palette_depth(pal.palette.size()));
                // A grey form at no more bits per pixel is always at least as small.
                const uint32_t direct_bits = channels_of(direct.colour) * direct.depth;
                // Sixteen greys at 4 bits match a 4-bit palette, so the palette is left out; RGB
                // at 24 bits against 8 keeps it.
                if (direct_bits > pal.depth || hist_needs_palette || out.empty()) out.push_back(std::move(pal));
            }
        }
    }
    return out;
}

// The packed rows of the image in a format (without filter bytes).
template <class P>
std::vector<uint8_t> pack(const Pixels<P>& img, const Format& f) {
    const uint32_t channels = channels_of(f.colour);
    const size_t stride = row_bytes(img.width, channels, f.depth);
    // The zero fill is required: put_bits only ORs bits in.
    std::vector<uint8_t> out(stride * img.height);
    std::unordered_map<uint32_t, uint8_t> index;
    for (size_t i = 0; i < f.palette.size(); ++i) index.emplace(f.palette[i], uint8_t(i));
    uint32_t last_colour = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t* row = out.data() + y * stride;
        const P* src = img.px.data() + size_t(y) * img.width;
        // Packs from the high bit down. At depth 2, x = 5 starts at bit 10, which is byte 1 with a
        // shift of 8 - 2 - 2 = 4. It counts one sample per pixel, so it serves only grey and
        // palette rows.
        auto put_bits = [&](uint32_t x, uint32_t v) { row[size_t(x) * f.depth / 8] |= uint8_t(v << (8 - f.depth - size_t(x) * f.depth % 8)); };
        for (uint32_t x = 0; x < img.width; ++x) {
            P p = src[x];
            if (f.colour == kPalette) {
                uint32_t c = uint32_t(p);
                if (!have_last || c != last_colour) {
                    last_colour = c;
                    // at() throws for a colour outside the palette; candidates builds the palette
                    // from all the distinct pixel colours, so each lookup succeeds.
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
            // Alpha is dropped here for grey, and for RGB below. With a key, transparent pixels
            // still carry the key colour, which tRNS marks as transparent.
            if (f.colour == kGrey) samples[0] = v[0];
            else if (f.colour == kGreyAlpha) samples[0] = v[0], samples[1] = v[3];
            else for (uint32_t c = 0; c < n; ++c) samples[c] = v[c];
            if (f.depth < 8) {
                put_bits(x, at_depth(samples[0], f.depth));
            } else if (f.depth == 8) {
                for (uint32_t c = 0; c < n; ++c) row[size_t(x) * n + c] = uint8_t(samples[c]);
            } else {
                for (uint32_t c = 0; c < n; ++c) {
                    // PNG stores 16-bit samples high byte first.
                    row[(size_t(x) * n + c) * 2] = uint8_t(samples[c] >> 8);
                    row[(size_t(x) * n + c) * 2 + 1] = uint8_t(samples[c]);
                }
            }
        }
    }
    return out;
}

// The templates are defined in this source file, so both pixel types must be instantiated here for
// other files to link.
template Extras read_extras(const Parsed&, const std::vector<uint32_t>&);
template Extras read_extras(const Parsed&, const std::vector<uint64_t>&);
template std::vector<Format> candidates(const Parsed&, const Pixels<uint32_t>&, const Extras&);
template std::vector<Format> candidates(const Parsed&, const Pixels<uint64_t>&, const Extras&);
template std::vector<uint8_t> pack(const Pixels<uint32_t>&, const Format&);
template std::vector<uint8_t> pack(const Pixels<uint64_t>&, const Format&);

}  // namespace qm::png_optimize
