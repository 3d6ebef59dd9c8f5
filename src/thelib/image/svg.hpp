// SVG text rendered into a PNG file (librsvg on cairo).
//
// The drawing's own size is its viewBox (else its width and height at 96 dots
// per inch, else 100 x 100). Each side of the output is the requested one, or
// the own side truncated to whole pixels when 0 is requested; the drawing's
// viewBox is stretched over the whole output. Text is drawn with the system's
// fonts through fontconfig (generic families such as serif resolve there).
//
// Limits: the output pixel buffer (width x height x 4 bytes) must be under
// 4 GiB; sides of any length are rendered in tiles, since cairo's surfaces
// stop at 32767 pixels. No file or network resource named by the SVG is read.
// Safe to call from any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::svg {

struct RenderedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string png;  // 8-bit RGBA, colours not premultiplied
};

// The output side for a requested one: the request, or the own side truncated
// towards zero (saturating at 0 and 4294967295) when 0 is requested.
uint32_t output_side(uint32_t requested, double own);

// Renders the SVG text; width and height 0 stand for the drawing's own size.
// Fails with the parser's message, "Failed to create ..." when the buffer
// would be empty or 4 GiB or larger, or "Failed to encode png data".
Result<RenderedPng> svg_to_png(std::string_view svg_text, uint32_t width, uint32_t height);

}  // namespace qm::svg
