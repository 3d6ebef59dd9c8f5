// Fitting a pixel-edge outline with cubic Bezier curves.
//
// 1. Staircase removal: a one-pixel step's inner corner is dropped and the
//    outer corners beside it move half way towards it, so stairs become
//    slopes through the middles of their steps; points on a straight line
//    between their neighbours go too (never the first).
// 2. Corners: a turn sharper than the corner threshold stays a corner.
// 3. Smoothing: between corners, segments longer than the segment length get
//    a new point from the four-point subdivision rule, for at most the given
//    number of rounds (points on a straight line are not added).
// 4. Splicing: a curve ends at a corner, and where the outline has turned by
//    more than the splice threshold since the curve began; each curve is a
//    least-squares cubic with its end tangents fixed (shared at a smooth
//    join), split further where it strays more than a pixel from its points.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "thelib/image/image_trace.hpp"
#include "thelib/image/image_trace_loops.hpp"

namespace qm::svg::trace {

struct PointF {
    double x = 0;
    double y = 0;
};

struct Cubic {
    PointF c1, c2, end;
};

struct Curve {
    PointF start;  // the outline's first point
    std::vector<Cubic> segments;
};

// Nothing when the simplified outline has fewer than four points.
std::optional<Curve> fit_outline(std::span<const Point> loop, const TraceSettings& settings);

// Step 1 alone (the test seam).
std::vector<PointF> remove_staircase(std::span<const Point> loop);

}  // namespace qm::svg::trace
