// Colour reduction for the PNG optimiser: what the pixels allow (opaque, grey,
// one transparent colour as a key, at most 256 colours, grey at 1, 2 or 4
// bits, 16-bit samples that are doubled bytes), the exact forms they can take
// from that, the colour-dependent ancillary chunks (bKGD, sBIT, hIST) read
// into values that follow the form, and the pixels packed into a form's rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "thelib/image/png_chunks.hpp"
#include "thelib/image/png_pixels.hpp"

namespace qm::png_optimize {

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

// `palette` is the input's (palette_of), for a palette image's bKGD and hIST.
template <class P>
Extras read_extras(const Parsed& in, const std::vector<P>& palette);

// The sample value of a canonical channel at a grey depth below 8 (or as is).
inline uint32_t at_depth(uint32_t v, uint32_t depth) { return depth >= 8 ? v : v / (255 / ((1u << depth) - 1)); }

// A 16-bit image whose every sample (and background) is a doubled byte.
bool reducible_to_8(const Pixels<uint64_t>& img, const Extras& extras);

Pixels<uint32_t> to_8(const Pixels<uint64_t>& img);

// The forms the pixels can be written in exactly: the direct form (fewest
// channels, grey at its smallest depth, one transparent colour as a key) and,
// for at most 256 colours, a palette, left out where the direct form is no
// larger per pixel (a hIST chunk keeps the palette alone).
template <class P>
std::vector<Format> candidates(const Parsed& in, const Pixels<P>& img, const Extras& extras);

// The packed rows of the image in a format (without filter bytes).
template <class P>
std::vector<uint8_t> pack(const Pixels<P>& img, const Format& f);

}  // namespace qm::png_optimize
