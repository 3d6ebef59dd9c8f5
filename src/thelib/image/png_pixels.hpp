// The PNG optimiser's forms of an image in memory: pixels as RGBA samples in
// one integer each, the packed rows of a PNG form (channels and bit depth),
// and byte buffers that are written before they are read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "thelib/base/large_block.hpp"
#include "thelib/image/png_chunks.hpp"

namespace qm::png_optimize {

// A buffer of bytes that are written before they are read: no zero fill. A
// large one is a block of its own, given back to the system when freed.
struct Bytes {
    BlockPtr data;
    size_t size = 0;
    explicit Bytes(size_t n) : data(static_cast<uint8_t*>(allocate_block(n))), size(n) {
        if (!data) throw std::bad_alloc();
    }
};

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

inline uint32_t channels_of(uint8_t colour) {
    switch (colour) {
        case kGrey: case kPalette: return 1;
        case kGreyAlpha: return 2;
        case kRgb: return 3;
        default: return 4;
    }
}

// The bytes of a packed row, and how far back the row filters look (a whole
// pixel, at least one byte).
inline size_t row_bytes(uint32_t width, uint32_t channels, uint32_t depth) { return (size_t(width) * channels * depth + 7) / 8; }
inline uint32_t filter_bpp(uint32_t channels, uint32_t depth) { return std::max<uint32_t>(1, channels * depth / 8); }

}  // namespace qm::png_optimize
