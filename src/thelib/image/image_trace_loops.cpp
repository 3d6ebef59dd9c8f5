#include "thelib/image/image_trace_loops.hpp"

#include <algorithm>
#include <limits>

namespace qm::svg::trace {

namespace {

// Directions of a walk: east, south, west, north (y grows downwards).
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Walks one boundary of the region of `label` from the pixel corner (sx, sy)
// in direction sd, the region on the right, until it is back there in that
// direction. `at(x, y)` is the label of a pixel (any value off the image
// but `label`); edge(x, y, d) is called for each edge as it is walked, from
// its start corner; the corners where the walk turns are appended to
// `points`, the start corner first.
template <class Label, class At, class Edge>
void walk_loop(At&& at, Label label, int32_t sx, int32_t sy, int sd, bool eight, Edge&& edge,
               std::vector<Point>& points) {
    const size_t first = points.size();
    int32_t x = sx, y = sy;
    int d = sd;
    for (;;) {
        edge(x, y, d);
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
        if (left && right) next = (d + 3) & 3;
        else if (!left && !right) next = (d + 1) & 3;
        else if (left && !right) next = eight ? (d + 3) & 3 : (d + 1) & 3;
        if (next != d) points.push_back({x, y});
        d = next;
        if (x == sx && y == sy && d == sd) break;
    }
    // The start corner was recorded last when the walk turns there.
    if (points.size() > first + 1 && points.back() == Point{sx, sy}) {
        std::rotate(points.begin() + std::ptrdiff_t(first), points.end() - 1, points.end());
    }
}

// Sides of a pixel, as bits of its "walked" mark.
enum Side : uint8_t { kTop = 1, kRight = 2, kBottom = 4, kLeft = 8 };

template <class Label>
class Walker {
public:
    static constexpr Label kNone = std::numeric_limits<Label>::max();

    Walker(std::span<const Label> labels, uint32_t width, uint32_t height, bool eight, bool with_below)
        : labels_(labels), w_(int32_t(width)), h_(int32_t(height)), eight_(eight), with_below_(with_below),
          walked_(size_t(width) * height, 0) {}

    Loops run() {
        if (with_below_) out_.below.assign(labels_.size(), kNoRegion);
        for (int32_t y = 0; y < h_; ++y) {
            const Label* row = labels_.data() + index(0, y);
            const Label* up = y > 0 ? row - w_ : nullptr;
            const Label* down = y + 1 < h_ ? row + w_ : nullptr;
            for (int32_t x = 0; x < w_; ++x) {
                const Label label = row[x];
                if (label == kNone) continue;
                // The sides on the region's border; inside pixels have none.
                const bool top = !up || up[x] != label;
                const bool right = x + 1 == w_ || row[x + 1] != label;
                const bool bottom = !down || down[x] != label;
                const bool left = x == 0 || row[x - 1] != label;
                if (!(top || right || bottom || left)) continue;
                const size_t i = index(x, y);
                const uint8_t& done = walked_[i];
                // Start vertex and direction of the walk along each side.
                if (top && !(done & kTop)) walk(label, i, x, y, 0);
                if (right && !(done & kRight)) walk(label, i, x + 1, y, 1);
                if (bottom && !(done & kBottom)) walk(label, i, x + 1, y + 1, 2);
                if (left && !(done & kLeft)) walk(label, i, x, y + 1, 3);
            }
        }
        out_.begin.push_back(uint32_t(out_.points.size()));
        return std::move(out_);
    }

private:
    size_t index(int32_t x, int32_t y) const { return size_t(y) * size_t(w_) + size_t(x); }
    Label at(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return kNone;
        return labels_[index(x, y)];
    }

    // Marks the edge walked from (x, y) in direction d: the region's pixel on
    // the right of the edge and the side the edge is of that pixel.
    void mark(int32_t x, int32_t y, int d, uint32_t loop) {
        switch (d) {
            case 0: walked_[index(x, y)] |= kTop; break;
            case 1: walked_[index(x - 1, y)] |= kRight; break;
            case 2:
                walked_[index(x - 1, y - 1)] |= kBottom;
                if (with_below_) out_.below[index(x - 1, y - 1)] = loop;
                break;
            default: walked_[index(x, y - 1)] |= kLeft; break;
        }
    }

    // A walk from the side of `pixel` that starts at (sx, sy) in direction
    // sd. The first side met of a region's outer outline is the top of its
    // first pixel; a hole's is the bottom of the pixel above the hole's
    // first pixel.
    void walk(Label label, size_t pixel, int32_t sx, int32_t sy, int sd) {
        const uint32_t loop = uint32_t(out_.region.size());
        out_.begin.push_back(uint32_t(out_.points.size()));
        out_.region.push_back(label);
        out_.pixel.push_back(uint32_t(pixel));
        out_.outer.push_back(sd == 0 ? 1 : 0);
        walk_loop([&](int32_t x, int32_t y) { return at(x, y); }, label, sx, sy, sd, eight_,
                  [&](int32_t x, int32_t y, int d) { mark(x, y, d, loop); }, out_.points);
    }

    std::span<const Label> labels_;
    int32_t w_, h_;
    bool eight_;
    bool with_below_;
    std::vector<uint8_t> walked_;
    Loops out_;
};

}  // namespace

template <class Label>
Loops trace_loops(std::span<const Label> labels, uint32_t width, uint32_t height, bool eight_connected,
                  bool with_below) {
    return Walker<Label>(labels, width, height, eight_connected, with_below).run();
}

template Loops trace_loops(std::span<const uint32_t>, uint32_t, uint32_t, bool, bool);
template Loops trace_loops(std::span<const uint8_t>, uint32_t, uint32_t, bool, bool);

std::vector<Point> outer_outline(std::span<const uint32_t> labels, uint32_t width, uint32_t height, uint32_t first) {
    const int32_t w = int32_t(width), h = int32_t(height);
    const uint32_t label = labels[first];
    auto at = [&](int32_t x, int32_t y) {
        return x < 0 || y < 0 || x >= w || y >= h ? kNoRegion : labels[size_t(y) * width + size_t(x)];
    };
    std::vector<Point> points;
    walk_loop(at, label, int32_t(first % width), int32_t(first / width), 0, false, [](int32_t, int32_t, int) {},
              points);
    return points;
}

int64_t twice_area(std::span<const Point> loop) {
    int64_t sum = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Point& a = loop[i];
        const Point& b = loop[(i + 1) % loop.size()];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

}  // namespace qm::svg::trace
