// Down-scaling 8-bit RGBA images with a Lanczos filter of three lobes, and the
// size rule that bounds the longer side of an image.
//
// The filter's support is 3 source pixels, widened by the reduction factor so
// every source pixel contributes; colour and alpha are filtered alike (not
// premultiplied), results rounded and clamped to 0..255. Rows are filtered on
// oneTBB's pool. Memory: the output plus one float buffer of
// new width x old height x 4.
#pragma once

#include <cstdint>

#include "thelib/image.hpp"
#include "thelib/result.hpp"

namespace qm::image {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The size an image of `width` x `height` is scaled to so that neither side
// passes `longest`: unchanged when it already fits (never enlarged), else both
// sides times longest / (the longer side), rounded to the nearest, at least 1.
Size fit_within(uint32_t width, uint32_t height, uint32_t longest);

// Resamples an Rgba8 image to `to`; any other layout is refused.
Result<Image> resize_lanczos3(const Image& rgba, Size to);

}  // namespace qm::image
