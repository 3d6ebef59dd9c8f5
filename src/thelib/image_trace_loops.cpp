/*
 * Traces the borders of labelled pixel regions as closed loops of corner points on the pixel grid.
 * The scan in Walker::run looks for border sides that no walk has covered yet and starts a walk
 * from each; the walk keeps its region on the right, marks the sides it passes and stops on
 * returning to its starting state. The marks in walked_ are what makes each side belong to one
 * loop only. twice_area gives the signed area of such a loop, whose sign tells its direction.
 */
#include "thelib/image_trace_loops.hpp"

namespace qm::svg::trace {

namespace {

// Directions of a walk: east, south, west, north (y grows downwards).
constexpr int kDx[4] = {1, 0, -1, 0};
// The order makes adding 1 modulo 4 a right turn on screen and adding 3 a left turn.
constexpr int kDy[4] = {0, 1, 0, -1};

// Sides of a pixel, as bits of its "walked" mark.
enum Side : uint8_t { kTop = 1, kRight = 2, kBottom = 4, kLeft = 8 };

// Good for one run: run() moves the result out, and the marks stay set.
class Walker {
public:
    Walker(std::span<const uint32_t> labels, uint32_t width, uint32_t height, bool eight, bool with_below)
        : labels_(labels), w_(int32_t(width)), h_(int32_t(height)), eight_(eight), with_below_(with_below),
          walked_(size_t(width) * height, 0) {}

    Loops run() {
        if (with_below_) out_.below.assign(labels_.size(), kNoRegion);
        std::vector<uint8_t> seen_region;
        for (int32_t y = 0; y < h_; ++y) {
            const uint32_t* row = labels_.data() + index(0, y);
            const uint32_t* up = y > 0 ? row - w_ : nullptr;
            const uint32_t* down = y + 1 < h_ ? row + w_ : nullptr;
            for (int32_t x = 0; x < w_; ++x) {
                const uint32_t label = row[x];
                if (label == kNoRegion) continue;
                // The sides on the region's border; inside pixels have none.
                const bool top = !up || up[x] != label;
                const bool right = x + 1 == w_ || row[x + 1] != label;
                const bool bottom = !down || down[x] != label;
                const bool left = x == 0 || row[x - 1] != label;
                if (!(top || right || bottom || left)) continue;
                uint8_t& done = walked_[index(x, y)];
                // Start vertex and direction of the walk along each side.
                if (top && !(done & kTop)) walk(label, x, y, 0);
                if (right && !(done & kRight)) walk(label, x + 1, y, 1);
                if (bottom && !(done & kBottom)) walk(label, x + 1, y + 1, 2);
                if (left && !(done & kLeft)) walk(label, x, y + 1, 3);
            }
        }
        // A closing entry, so loop i covers the points from begin[i] up to begin[i + 1], the last
        // loop included.
        out_.begin.push_back(uint32_t(out_.points.size()));
        return std::move(out_);
    }

private:
    size_t index(int32_t x, int32_t y) const { return size_t(y) * size_t(w_) + size_t(x); }
    // Outside the image reads as kNoRegion, which never equals a walked label, so the image's edge
    // acts as a border without special cases in walk().
    uint32_t at(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return kNoRegion;
        return labels_[index(x, y)];
    }

    // Marks the edge walked from (x, y) in direction d: the region's pixel on
    // the right of the edge and the side the edge is of that pixel.
    void mark(int32_t x, int32_t y, int d, uint32_t loop) {
        // (x, y) is the vertex where the edge starts, so this must run before the walk steps on.
        switch (d) {
            case 0: walked_[index(x, y)] |= kTop; break;
            case 1: walked_[index(x - 1, y)] |= kRight; break;
            case 2:
                walked_[index(x - 1, y - 1)] |= kBottom;
                // Stored at the region's pixel above the edge; pixels without a bottom border keep
                // kNoRegion.
                if (with_below_) out_.below[index(x - 1, y - 1)] = loop;
                break;
            default: walked_[index(x, y - 1)] |= kLeft; break;
        }
    }

    void walk(uint32_t label, int32_t sx, int32_t sy, int sd) {
        const uint32_t loop = uint32_t(out_.region.size());
        const size_t first = out_.points.size();
        out_.begin.push_back(uint32_t(first));
        out_.region.push_back(label);
        // The scan meets a connected region first at its topmost row, whose top side lies on the
        // outer border. Later loops of the same label therefore count as holes.
        out_.outer.push_back(region_started(label) ? 0 : 1);
        int32_t x = sx, y = sy;
        int d = sd;
        for (;;) {
            mark(x, y, d, loop);
            x += kDx[d];
            y += kDy[d];
            // The pixels ahead on the left and on the right of the walk.
            int32_t lx, ly, rx, ry;
            switch (d) {
                case 0: lx = x, ly = y - 1, rx = x, ry = y; break;
                case 1: lx = x, ly = y, rx = x - 1, ry = y; break;
                case 2: lx = x - 1, ly = y, rx = x - 1, ry = y - 1; break;
                default: lx = x - 1, ly = y - 1, rx = x, ry = y - 1; break;
            }
            const bool left = at(lx, ly) == label;
            const bool right = at(rx, ry) == label;
            int next = d;
            // Both pixels ahead in the region mean a left turn, neither a right turn, and only the
            // right one straight on. If only the left one is in it, two pixels touch at a corner:
            // with eight-connectivity the walk turns left and joins them in one loop, otherwise it
            // turns right and stays with its own pixel.
            if (left && right) next = (d + 3) & 3;
            else if (!left && !right) next = (d + 1) & 3;
            else if (left && !right) next = eight_ ? (d + 3) & 3 : (d + 1) & 3;
            // Only corners are recorded, so a straight run of any length adds no points between
            // its ends.
            if (next != d) out_.points.push_back({x, y});
            d = next;
            // The direction is compared too, because a walk can pass the start vertex in another
            // direction where pixels touch at a corner.
            if (x == sx && y == sy && d == sd) break;
        }
        // The start vertex was recorded last when the walk turns there.
        if (out_.points.size() > first + 1 && out_.points.back() == Point{sx, sy}) {
            Point start = out_.points.back();
            out_.points.pop_back();
            out_.points.insert(out_.points.begin() + std::ptrdiff_t(first), start);
        }
    }

    // Tests and sets in one call, so only the first call for a label returns false. The table
    // grows to the largest label seen.
    bool region_started(uint32_t label) {
        if (label >= started_.size()) started_.resize(size_t(label) + 1, 0);
        const bool was = started_[label];
        started_[label] = 1;
        return was;
    }

    std::span<const uint32_t> labels_;
    int32_t w_, h_;
    bool eight_;
    bool with_below_;
    std::vector<uint8_t> walked_;
    std::vector<uint8_t> started_;
    Loops out_;
};

}  // namespace

Loops trace_loops(std::span<const uint32_t> labels, uint32_t width, uint32_t height, bool eight_connected,
                  bool with_below) {
    return Walker(labels, width, height, eight_connected, with_below).run();
}

// The shoelace sum, left doubled to stay in whole numbers. With y growing downwards, loops that
// run clockwise on screen come out positive: the unit square (0,0), (1,0), (1,1), (0,1) gives 2.
// Holes are walked the other way and come out negative; an empty loop gives 0.
int64_t twice_area(std::span<const Point> loop) {
    int64_t sum = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Point& a = loop[i];
        // The modulo joins the last point back to the first, which the loop does not repeat.
        const Point& b = loop[(i + 1) % loop.size()];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

}  // namespace qm::svg::trace
