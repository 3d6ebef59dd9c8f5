// Resizing 8-bit RGBA pixels with a separable triangle (bilinear) filter on
// premultiplied colour, so transparent pixels never bleed their colour into
// their neighbours. Rows are processed in parallel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"

namespace qm::image {

// The image (any layout, converted to 8-bit RGBA) resized to width x height:
// width * height * 4 bytes, row by row. A fully transparent pixel comes back
// with red, green and blue 0. Errors: "Incorrect image width" / "Incorrect
// image height" for an empty source, "Incorrect target image width" /
// "Incorrect target image height" for an empty target.
Result<std::vector<uint8_t>> resize_rgba(const Image& image, uint32_t width, uint32_t height);

// One 8-bit channel (src_w x src_h bytes) resized with the same filter: what
// resize_rgba gives for an opaque grey picture, at a quarter of the work.
Result<std::vector<uint8_t>> resize_grey(std::span<const uint8_t> plane, uint32_t src_w, uint32_t src_h, uint32_t width,
                                         uint32_t height);

}  // namespace qm::image
