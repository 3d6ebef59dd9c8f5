// Down-scaling images into 8-bit RGBA with a Lanczos filter of three lobes,
// and the size rule that bounds the longer side of an image.
//
// The filter's support is 3 source pixels, widened by the reduction factor so
// every source pixel contributes; colour and alpha are filtered alike (not
// premultiplied), results rounded and clamped to 0..255. Any layout is read:
// each source row is converted to 8-bit RGBA (`to_rgba8`) as it is filtered,
// so the result is that of converting the whole image first, without ever
// holding the whole image converted. The image is worked through in bands of
// output rows, on oneTBB's pool: memory beyond the source and the result is
// a window of horizontally filtered rows (16 MiB, or the rows one output row
// needs when more) and the filter weights (16 MiB at most per batch of output
// columns), whatever the source's size.
#pragma once

#include <cstdint>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"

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

// Resamples an image of any layout to `to`, as an Rgba8 image.
Result<Image> resize_lanczos3(const Image& image, Size to);

}  // namespace qm::image
