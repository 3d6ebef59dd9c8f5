/*
 * Turns a closed loop of pixel corners into a chain of cubic Bezier curves. fit_outline removes
 * the stairs, marks corners, smooths long segments by subdivision, then cuts the loop into pieces
 * and hands each to fit_piece, which splits itself until the fit is close enough. Points and their
 * corner flags live in two vectors that must stay in step, and indices wrap round because the loop
 * is closed. End tangents point into their piece, so the one at its end points backwards along the
 * walk.
 */
#include "thelib/image/image_trace_curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::svg::trace {

namespace {

constexpr double kFitTolerance = 1.0;  // pixels a fitted curve may stray from its points
// Bounds the recursion of fit_piece; at this depth a curve is accepted even if it strays too far.
constexpr int kMaxSplitDepth = 16;

PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
PointF operator*(PointF a, double k) { return {a.x * k, a.y * k}; }
double dot(PointF a, PointF b) { return a.x * b.x + a.y * b.y; }
double cross(PointF a, PointF b) { return a.x * b.y - a.y * b.x; }
double length(PointF a) { return std::hypot(a.x, a.y); }
PointF unit(PointF a) {
    const double l = length(a);
    return l > 0 ? a * (1.0 / l) : PointF{};
}

// The turn between two directions, in degrees (0 to 180).
double turn_degrees(PointF a, PointF b) {
    // The absolute cross product drops the side of the turn: right then down gives 90, a full
    // reversal 180. A zero direction counts as no turn.
    return std::atan2(std::abs(cross(a, b)), dot(a, b)) * 180.0 / std::numbers::pi;
}

// Sign of the turn at a on the way from o to b: with y growing downwards, negative is a left turn.
// Widening before the product keeps it from overflowing.
int64_t icross(Point o, Point a, Point b) {
    return int64_t(a.x - o.x) * (b.y - a.y) - int64_t(a.y - o.y) * (b.x - a.x);
}

// Drops points that lie on the straight line through their neighbours.
std::vector<PointF> drop_straight(std::vector<PointF> pts) {
    bool changed = true;
    while (changed && pts.size() >= 3) {
        changed = false;
        // Each point is tested against the last kept one, so a straight run collapses in one pass.
        // The next point used in a test may itself be dropped later in that pass, hence the repeat
        // until nothing changes.
        std::vector<PointF> kept;
        kept.reserve(pts.size());
        const size_t n = pts.size();
        for (size_t i = 0; i < n; ++i) {
            const PointF prev = kept.empty() ? pts[n - 1] : kept.back();
            const PointF cur = pts[i], next = pts[(i + 1) % n];
            const PointF a = cur - prev, b = next - cur;
            // The lengths only where the points are not exactly in line.
            const double turn = cross(a, b);
            // The positive dot product keeps spikes, where the path doubles back on the same line.
            // The tolerance is relative to both lengths, so it limits the angle and not the
            // distance.
            if (i != 0 && dot(a, b) > 0 && (turn == 0 || std::abs(turn) <= 1e-9 * length(a) * length(b))) {
                changed = true;
                continue;
            }
            kept.push_back(cur);
        }
        pts.swap(kept);
    }
    return pts;
}

PointF bezier(const PointF& p0, const Cubic& c, double u) {
    const double v = 1 - u;
    return p0 * (v * v * v) + c.c1 * (3 * v * v * u) + c.c2 * (3 * v * u * u) + c.end * (u * u * u);
}

PointF bezier_d1(const PointF& p0, const Cubic& c, double u) {
    const double v = 1 - u;
    return (c.c1 - p0) * (3 * v * v) + (c.c2 - c.c1) * (6 * v * u) + (c.end - c.c2) * (3 * u * u);
}

PointF bezier_d2(const PointF& p0, const Cubic& c, double u) {
    return (c.c2 - c.c1 * 2 + p0) * (6 * (1 - u)) + (c.end - c.c2 * 2 + c.c1) * (6 * u);
}

// Least-squares handle lengths along fixed end tangents (t1 points back).
Cubic fit_cubic(std::span<const PointF> q, const std::vector<double>& u, PointF t0, PointF t1) {
    const PointF a = q.front(), b = q.back();
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        const double s = u[i], v = 1 - s;
        const double b0 = v * v * v, b1 = 3 * v * v * s, b2 = 3 * v * s * s, b3 = s * s * s;
        const PointF a0 = t0 * b1, a1 = t1 * b2;
        c00 += dot(a0, a0);
        c01 += dot(a0, a1);
        c11 += dot(a1, a1);
        const PointF rest = q[i] - (a * (b0 + b1) + b * (b2 + b3));
        x0 += dot(a0, rest);
        x1 += dot(a1, rest);
    }
    const double chord = length(b - a);
    const double det = c00 * c11 - c01 * c01;
    double alpha0 = 0, alpha1 = 0;
    if (std::abs(det) > 1e-12) {
        alpha0 = (x0 * c11 - x1 * c01) / det;
        alpha1 = (c00 * x1 - c01 * x0) / det;
    }
    const double floor = 1e-6 * chord;
    // A handle that is negative, tiny or over twice the chord would make a loop or a cusp likely,
    // so both fall back to a third of the chord: for a chord of 9, lengths outside 0.000009 to 18
    // give 3 and 3. A near-zero determinant leaves both at 0 and ends here too.
    if (!(alpha0 > floor) || !(alpha1 > floor) || alpha0 > 2 * chord || alpha1 > 2 * chord) {
        alpha0 = alpha1 = chord / 3;
    }
    return {a + t0 * alpha0, b + t1 * alpha1, b};
}

// Answers the squared distance, to be compared with the squared tolerance. Each point is measured
// against the curve at its own parameter, not at the nearest spot. The ends are left out because
// the cubic passes through them.
double worst_error(std::span<const PointF> q, const std::vector<double>& u, const Cubic& c, size_t& at) {
    double worst = 0;
    at = q.size() / 2;
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        const PointF d = bezier(q.front(), c, u[i]) - q[i];
        const double e = dot(d, d);
        if (e > worst) worst = e, at = i;
    }
    return worst;
}

void fit_piece(std::span<const PointF> q, PointF t0, PointF t1, int depth, std::vector<Cubic>& out) {
    const PointF a = q.front(), b = q.back();
    std::vector<double> u(q.size(), 0.0);
    // Parameters follow the distance walked: steps of 3 and 1 pixels give 0, 0.75 and 1 after the
    // division below.
    for (size_t i = 1; i < q.size(); ++i) u[i] = u[i - 1] + length(q[i] - q[i - 1]);
    // Two points, or points that all coincide, become a straight cubic; this also keeps the
    // division by the total length away from zero.
    if (q.size() == 2 || u.back() <= 0) {
        out.push_back({a + (b - a) * (1.0 / 3), a + (b - a) * (2.0 / 3), b});
        return;
    }
    for (double& s : u) s /= u.back();

    Cubic c = fit_cubic(q, u, t0, t1);
    size_t at = 0;
    double error = worst_error(q, u, c, at);
    if (error > kFitTolerance * kFitTolerance) {
        // One Newton step on each point's parameter, then fit again.
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            const PointF d = bezier(a, c, u[i]) - q[i];
            const PointF d1 = bezier_d1(a, c, u[i]), d2 = bezier_d2(a, c, u[i]);
            const double den = dot(d1, d1) + dot(d, d2);
            // The step moves the parameter towards the curve's nearest spot to the point. It is
            // skipped where the denominator vanishes, and the clamp keeps it on the curve.
            if (std::abs(den) > 1e-12) u[i] = std::clamp(u[i] - dot(d, d1) / den, 0.0, 1.0);
        }
        const Cubic again = fit_cubic(q, u, t0, t1);
        size_t at2 = 0;
        const double error2 = worst_error(q, u, again, at2);
        if (error2 < error) c = again, error = error2, at = at2;
    }
    // With four points or more and the split kept off the ends, both halves have at least two
    // points and fewer than the whole.
    if (error > kFitTolerance * kFitTolerance && depth < kMaxSplitDepth && q.size() >= 4) {
        at = std::clamp<size_t>(at, 1, q.size() - 2);
        // The worst point belongs to both halves. Its tangent comes from its two neighbours and is
        // used with opposite signs, so the halves meet without a kink.
        const PointF tc = unit(q[at - 1] - q[at + 1]);
        fit_piece(q.subspan(0, at + 1), t0, tc, depth + 1, out);
        fit_piece(q.subspan(at), tc * -1.0, t1, depth + 1, out);
        return;
    }
    out.push_back(c);
}

}  // namespace

std::vector<PointF> remove_staircase(std::span<const Point> loop) {
    const size_t n = loop.size();
    // Flags for the whole loop are set before any point moves, so the result does not depend on
    // the order of the walk.
    std::vector<uint8_t> dropped(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Point prev = loop[(i + n - 1) % n], cur = loop[i], next = loop[(i + 1) % n];
        const int64_t in = std::abs(cur.x - prev.x) + std::abs(cur.y - prev.y);
        const int64_t out = std::abs(next.x - cur.x) + std::abs(next.y - cur.y);
        // The region is on the right of the walk: a left turn is an inner corner.
        dropped[i] = icross(prev, cur, next) < 0 && (in == 1 || out == 1);
    }
    // A kept corner next to a dropped one a pixel away moves half way towards
    // it, so a stair becomes the line through the middles of its steps.
    std::vector<PointF> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (dropped[i]) continue;
        const Point cur = loop[i];
        PointF shift;
        int count = 0;
        // On a stair (0,0), (1,0), (1,1), (2,1), (2,2) with the inner corners (0,0), (1,1) and
        // (2,2) dropped, (1,0) moves to (0.75,0.25) and (2,1) to (1.75,1.25), both on the line y =
        // x - 0.5. With a single dropped neighbour the move is half a pixel straight towards it.
        for (size_t j : {(i + n - 1) % n, (i + 1) % n}) {
            const Point o = loop[j];
            if (dropped[j] && std::abs(o.x - cur.x) + std::abs(o.y - cur.y) == 1) {
                shift = shift + PointF{double(o.x - cur.x), double(o.y - cur.y)};
                ++count;
            }
        }
        PointF p{double(cur.x), double(cur.y)};
        if (count > 0) p = p + shift * (0.5 / count);
        kept.push_back(p);
    }
    return drop_straight(std::move(kept));
}

std::optional<Curve> fit_outline(std::span<const Point> loop, const TraceSettings& settings) {
    std::vector<PointF> pts = remove_staircase(loop);
    if (pts.size() < 4) return std::nullopt;

    std::vector<uint8_t> corner;
    const size_t m = pts.size();
    for (size_t i = 0; i < m; ++i) {
        const PointF prev = pts[(i + m - 1) % m], cur = pts[i], next = pts[(i + 1) % m];
        // Judged on the simplified outline, before smoothing adds points that would spread a sharp
        // turn over several small ones.
        corner.push_back(turn_degrees(cur - prev, next - cur) > settings.corner_threshold);
    }

    // Four-point subdivision of long segments; corners stay where they are.
    for (uint32_t round = 0; round < settings.iterations; ++round) {
        std::vector<PointF> next_pts;
        std::vector<uint8_t> next_corner;
        next_pts.reserve(pts.size() * 2);
        next_corner.reserve(pts.size() * 2);
        const size_t n = pts.size();
        bool added = false;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            // Old points are kept in place and new ones go between them, so the first point stays
            // first. Neighbours are read from the round's unchanged input.
            next_pts.push_back(pts[i]);
            next_corner.push_back(corner[i]);
            const PointF p1 = pts[i], p2 = pts[j];
            const double d = length(p2 - p1);
            if (d <= settings.segment_length) continue;
            // At a corner the missing neighbour is the segment extended straight on, so the shape
            // beyond it has no influence. Between two corners the new point then falls exactly on
            // the middle of the segment and is rejected below, which keeps straight sides
            // straight.
            const PointF p0 = corner[i] ? p1 * 2 - p2 : pts[(i + n - 1) % n];
            const PointF p3 = corner[j] ? p2 * 2 - p1 : pts[(j + 1) % n];
            // For p1 (0,0) and p2 (8,0) with outer neighbours (-8,-8) and (16,-8), the new point
            // is (4,1), bulging away from the neighbours.
            const PointF mid = (p1 + p2) * (9.0 / 16) - (p0 + p3) * (1.0 / 16);
            if (std::abs(cross(p2 - p1, mid - p1)) / d < 1e-6) continue;
            next_pts.push_back(mid);
            next_corner.push_back(0);
            added = true;
        }
        pts.swap(next_pts);
        corner.swap(next_corner);
        if (!added) break;
    }

    // Splice into curves and fit each.
    const size_t n = pts.size();
    auto at = [&](size_t i) { return pts[i % n]; };
    // A corner takes the direction of its own segment only, so both sides keep their angle. A
    // smooth point uses the line through its neighbours, which makes the outgoing and incoming
    // tangents exact opposites.
    auto tangent_out = [&](size_t i) {  // leaving point i forwards
        return corner[i % n] ? unit(at(i + 1) - at(i)) : unit(at(i + 1) - at(i + n - 1));
    };
    auto tangent_in = [&](size_t i) {  // arriving at point i, pointing back
        return corner[i % n] ? unit(at(i + n - 1) - at(i)) : unit(at(i + n - 1) - at(i + 1));
    };
    Curve curve;
    curve.start = pts[0];
    std::vector<PointF> piece;
    const double splice = settings.splice_threshold;
    size_t s = 0;
    while (s < n) {
        const PointF first_dir = at(s + 1) - at(s);
        // The turn is measured against the piece's first segment, not summed: with a threshold of
        // 45, segments at 0, 20, 40 and 50 degrees end the piece where the last one starts.
        // Starting at s + 1 gives every piece two points or more. j may reach n, which wraps to
        // the first point and closes the loop.
        size_t j = s + 1;
        while (j < n && !corner[j] && turn_degrees(first_dir, at(j + 1) - at(j)) <= splice) ++j;
        piece.clear();
        for (size_t k = s; k <= j; ++k) piece.push_back(at(k));
        fit_piece(piece, tangent_out(s), tangent_in(j), 0, curve.segments);
        // The next piece begins at the point where this one ended, so the curves join without a
        // gap.
        s = j;
    }
    return curve;
}

}  // namespace qm::svg::trace
