// The shapes a traced image is made of, before their outlines are fitted.
//
// Colour: pixels are grouped by the high bits of their channels into
// 4-connected patches; patches smaller than the speckle area join their most
// similar neighbour, and patches whose colour differs from their most similar
// neighbour by less than the gradient step join it, smallest first. Every
// resulting region is one shape, filled with its mean colour and drawn whole
// (its holes filled), larger outlines first so each shape lies over the one it
// sits in. Transparent pixels given the key (see `keyed`) form regions that
// are not drawn; a hole holding such pixels is left open in every shape
// around it.
//
// Black and white: ink pixels (red below 128) form 8-connected patches;
// those smaller than the speckle area are dropped; each patch is one black
// shape with its holes.
#pragma once

#include <cstdint>
#include <vector>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/image_trace.hpp"
#include "thelib/image/image_trace_loops.hpp"

namespace qm::svg::trace {

struct Shape {
    uint32_t rgb = 0;                             // 0xRRGGBB
    std::vector<std::vector<Point>> outlines;     // the outer outline first
};

// Whether the colour tracer leaves transparent pixels out: the first row,
// the rows at a quarter, half and three quarters of the height and the last
// row hold at least 0.4 x width fully transparent pixels.
bool keyed(const image::Image& rgba);

// Fails with "unable to find unused color in image to use as key" when the
// transparent pixels are keyed and every colour is taken.
Result<std::vector<Shape>> colour_shapes(const image::Image& rgba, const TraceSettings& settings);

std::vector<Shape> ink_shapes(const image::Image& rgba, const TraceSettings& settings);

}  // namespace qm::svg::trace
