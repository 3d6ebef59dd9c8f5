// Outlines of labelled pixel regions, walked along pixel edges.
//
// Every pixel carries a region label (or the label type's highest value for
// none). Each closed boundary of a region is walked with the region on its
// right, so an outer outline runs clockwise on screen and a hole's outline
// the other way; vertices are pixel
// corners and only the corners where the walk turns are kept. Where two
// pixels of a region touch only at a corner, the walk keeps them apart
// (regions are 4-connected) or joins them (8-connected). Work and memory are
// linear in the number of pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qm::svg::trace {

inline constexpr uint32_t kNoRegion = 0xFFFFFFFFu;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Loops {
    std::vector<Point> points;     // the corners of every loop, loop after loop
    std::vector<uint32_t> begin;   // loop i is points[begin[i], begin[i + 1])
    std::vector<uint32_t> region;  // the label of loop i's region
    std::vector<uint32_t> pixel;   // the pixel of that region whose side loop i was first met on
    std::vector<uint8_t> outer;    // 1 for a region's outer outline, 0 for a hole's
    // Per pixel: the loop that runs along the pixel's bottom edge, or
    // kNoRegion; empty unless asked for.
    std::vector<uint32_t> below;

    size_t count() const { return region.size(); }
    std::span<const Point> loop(size_t i) const {
        return {points.data() + begin[i], points.data() + begin[i + 1]};
    }
};

// Walks every boundary of every region. Loops come in the order their first
// edge is met scanning pixels row by row; a region's first loop is its outer
// outline and starts at the top left corner of its first pixel. `below` is
// filled when `with_below` is set. Labels are uint32_t, or uint8_t where
// regions that never meet share one label (black ink, 8-connected).
template <class Label>
Loops trace_loops(std::span<const Label> labels, uint32_t width, uint32_t height, bool eight_connected,
                  bool with_below);

// The outer outline of the 4-connected region whose first pixel in row order
// is `first`, as trace_loops walks it; the work is that outline's length.
std::vector<Point> outer_outline(std::span<const uint32_t> labels, uint32_t width, uint32_t height, uint32_t first);

// Twice the area enclosed by a loop (positive for outer outlines).
int64_t twice_area(std::span<const Point> loop);

}  // namespace qm::svg::trace
