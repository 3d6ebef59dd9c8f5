#include "thelib/image/image_trace_regions.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <queue>
#include <span>
#include <tuple>

namespace qm::svg::trace {

namespace {

constexpr uint32_t kKeyColour = 1u << 24;  // outside every 24-bit colour
constexpr uint32_t kBandRows = 32;         // rows of pixels a worker takes at once

// Union-find over indices; the root of a set is its smallest index when
// `unite` is used, so a patch's root is its first pixel in row order.
class Sets {
public:
    explicit Sets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }

    uint32_t find(uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void unite(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a < b) parent_[b] = a;
        else if (b < a) parent_[a] = b;
    }
    // Unites the set whose root is `root` with b's; answers the new root.
    uint32_t unite_root(uint32_t root, uint32_t b) {
        b = find(b);
        if (root < b) parent_[b] = root;
        else if (b < root) parent_[root] = b;
        return std::min(root, b);
    }

    // The sets as dense labels 0..count-1 in the order of each set's first
    // member, made in place: every member's parent comes before it (roots
    // are smallest members), so it is labelled by the time the member is
    // reached.
    std::vector<uint32_t> into_labels(uint32_t& count) && {
        count = 0;
        for (uint32_t i = 0; i < parent_.size(); ++i) {
            const uint32_t p = parent_[i];
            parent_[i] = p == i ? count++ : parent_[p];
        }
        return std::move(parent_);
    }

private:
    std::vector<uint32_t> parent_;
};

bool unused_colour_exists(const image::Image& rgba) {
    std::vector<uint64_t> used(size_t(1) << 18, 0);
    const uint8_t* p = rgba.pixels.data();
    const size_t n = size_t(rgba.width) * rgba.height;
    for (size_t i = 0; i < n; ++i, p += 4) {
        const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        used[c >> 6] |= uint64_t(1) << (c & 63);
    }
    return std::any_of(used.begin(), used.end(), [](uint64_t w) { return w != ~uint64_t(0); });
}

struct Patch {
    uint64_t area = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint32_t first = 0;  // first pixel in row order
    bool key = false;

    double mean(int c) const { return double(sum[c]) / double(area); }
};

// Each patch's neighbours (other patches' ids, possibly merged since), as a
// chain of spans of one array: the patch's own span first, then the spans of
// the patches merged into it, in the order they joined. Joining links two
// chains and compacting writes a chain's entries back over its first spans,
// so nothing is allocated while patches merge.
class NeighbourLists {
public:
    // The lists of the `count` patches of `labels` (w x h pixels), made on
    // the worker pool in bands of rows; each comes out sorted, without
    // repeats.
    NeighbourLists(const std::vector<uint32_t>& labels, uint32_t count, uint32_t w, uint32_t h)
        : start_(size_t(count) + 1, 0), size_(count, 0), next_(count, kNoRegion), tail_(count) {
        std::iota(tail_.begin(), tail_.end(), 0u);
        // Every differing right and lower pair of labels in rows [y0, y1),
        // skipping a pair the same as the one before it along the boundary
        // (the right pair above, the lower pair on the left) and a pair
        // still in a small table of those given last, either way round. Few
        // repeats are left to sort out.
        auto each_pair = [&](uint32_t y0, uint32_t y1, auto&& f) {
            std::array<uint64_t, 1024> given;
            given.fill(~uint64_t(0));
            auto give = [&](uint32_t a, uint32_t b) {
                const uint64_t pair = a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a;
                uint64_t& slot = given[(pair * 0x9E3779B97F4A7C15ull) >> 54];
                if (slot == pair) return;
                slot = pair;
                f(a, b);
            };
            for (uint32_t y = y0; y < y1; ++y) {
                const uint32_t* row = labels.data() + size_t(y) * w;
                const uint32_t* up = y > 0 ? row - w : nullptr;
                const uint32_t* down = y + 1 < h ? row + w : nullptr;
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t a = row[x];
                    if (x + 1 < w && row[x + 1] != a && !(up && up[x] == a && up[x + 1] == row[x + 1])) {
                        give(a, row[x + 1]);
                    }
                    if (down && down[x] != a && !(x > 0 && row[x - 1] == a && down[x - 1] == down[x])) {
                        give(a, down[x]);
                    }
                }
            }
        };
        auto in_bands = [&](auto&& f) {
            tbb::parallel_for(uint32_t(0), (h + kBandRows - 1) / kBandRows, [&](uint32_t band) {
                each_pair(band * kBandRows, std::min(h, (band + 1) * kBandRows), f);
            });
        };
        auto add = [](uint32_t& v) { return std::atomic_ref<uint32_t>(v).fetch_add(1, std::memory_order_relaxed); };
        in_bands([&](uint32_t a, uint32_t b) {
            add(start_[a + 1]);
            add(start_[b + 1]);
        });
        for (uint32_t i = 0; i < count; ++i) start_[i + 1] += start_[i];
        entries_.resize(start_[count]);
        in_bands([&](uint32_t a, uint32_t b) {
            entries_[start_[a] + add(size_[a])] = b;
            entries_[start_[b] + add(size_[b])] = a;
        });
        tbb::parallel_for(uint32_t(0), count, [&](uint32_t i) {
            uint32_t* first = entries_.data() + start_[i];
            std::sort(first, first + size_[i]);
            size_[i] = uint32_t(std::unique(first, first + size_[i]) - first);
        });
    }

    template <class F>
    void for_each(uint32_t id, F&& f) const {
        for (uint32_t span = id; span != kNoRegion; span = next_[span]) {
            for (uint32_t k = start_[span], end = k + size_[span]; k < end; ++k) f(entries_[k]);
        }
    }

    // Makes `values`, no more entries than the list holds, the list of `id`.
    void assign(uint32_t id, std::span<const uint32_t> values) {
        uint32_t span = id;
        for (size_t done = 0;;) {
            const uint32_t take = uint32_t(std::min<size_t>(size_[span], values.size() - done));
            std::copy_n(values.begin() + done, take, entries_.begin() + start_[span]);
            size_[span] = take;
            done += take;
            if (done == values.size()) break;
            span = next_[span];
        }
        next_[span] = kNoRegion;
        tail_[id] = span;
    }

    // Appends the list of `from` to that of `into`.
    void join(uint32_t from, uint32_t into) {
        next_[tail_[into]] = from;
        tail_[into] = tail_[from];
    }

private:
    std::vector<uint32_t> entries_;
    std::vector<uint32_t> start_, size_, next_, tail_;
};

// The 4-connected patches of equal quantised colour; `labels` gets each
// pixel's patch.
std::vector<Patch> find_patches(const image::Image& rgba, bool key, uint32_t precision, std::vector<uint32_t>& labels) {
    const uint32_t w = rgba.width, h = rgba.height;
    const size_t n = size_t(w) * h;
    const uint32_t shift = 8 - std::clamp<uint32_t>(precision, 1, 8);
    const uint8_t* px = rgba.pixels.data();
    auto quantised = [&](size_t i) {
        const uint8_t* p = px + i * 4;
        return key && p[3] == 0 ? kKeyColour
                                : uint32_t(p[0] >> shift) << 16 | uint32_t(p[1] >> shift) << 8 | (p[2] >> shift);
    };
    Sets sets(n);
    // Each band joins pixels within its rows alone, so bands never touch the
    // same sets; a join with a pixel of another band waits in `across`. The
    // sets come out the same in any order of joins.
    const uint32_t bands = (h + kBandRows - 1) / kBandRows;
    std::vector<std::vector<std::array<uint32_t, 2>>> across(bands);
    tbb::parallel_for(uint32_t(0), bands, [&](uint32_t band) {
        const uint32_t y0 = band * kBandRows, y1 = std::min(h, y0 + kBandRows);
        // Quantised colours of the last three rows, row y at (y % 3) * w.
        std::vector<uint32_t> rows(size_t(w) * 3);
        auto row = [&](uint32_t y) { return &rows[size_t(y % 3) * w]; };
        auto quantise_row = [&](uint32_t y) {
            uint32_t* q = row(y);
            for (uint32_t x = 0; x < w; ++x) q[x] = quantised(size_t(y) * w + x);
        };
        // A lone pixel (no side neighbour of its colour group) is a speckle
        // that would join its closest neighbour anyway: join it now, with the
        // side neighbour nearest in colour, which keeps the patch graph small
        // on noisy photographs.
        auto join_lone = [&](uint32_t y) {
            const uint32_t* q = row(y);
            const uint32_t* up = y > 0 ? row(y - 1) : nullptr;
            const uint32_t* down = y + 1 < h ? row(y + 1) : nullptr;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t c = q[x];
                if (c == kKeyColour || (x > 0 && q[x - 1] == c) || (x + 1 < w && q[x + 1] == c) ||
                    (up && up[x] == c) || (down && down[x] == c)) {
                    continue;
                }
                const size_t i = size_t(y) * w + x;
                const struct Side {
                    bool there;
                    size_t at;
                    uint32_t colour;
                } around[4] = {{x > 0, i - 1, x > 0 ? q[x - 1] : 0},
                               {x + 1 < w, i + 1, x + 1 < w ? q[x + 1] : 0},
                               {up != nullptr, i - w, up ? up[x] : 0},
                               {down != nullptr, i + w, down ? down[x] : 0}};
                size_t best = i;
                int best_distance = 0;
                for (const Side& side : around) {
                    if (!side.there || side.colour == kKeyColour) continue;
                    const size_t j = side.at;
                    const int d = std::abs(px[i * 4] - px[j * 4]) + std::abs(px[i * 4 + 1] - px[j * 4 + 1]) +
                                  std::abs(px[i * 4 + 2] - px[j * 4 + 2]);
                    if (best == i || d < best_distance) best = j, best_distance = d;
                }
                if (best == i) continue;
                if (best / w >= y0 && best / w < y1) sets.unite(uint32_t(i), uint32_t(best));
                else across[band].push_back({uint32_t(i), uint32_t(best)});
            }
        };
        // Row by row: quantise, join equal side neighbours, and join the lone
        // pixels of the row before, whose neighbours are all known by then.
        if (y0 > 0) quantise_row(y0 - 1);
        for (uint32_t y = y0; y < y1; ++y) {
            quantise_row(y);
            const uint32_t* q = row(y);
            const uint32_t* up = y > y0 ? row(y - 1) : nullptr;
            const size_t first = size_t(y) * w;
            uint32_t root = 0;  // of the pixel before's set, carried along the row
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t i = uint32_t(first + x);
                uint32_t r = i;
                if (x > 0 && q[x] == q[x - 1]) r = sets.unite_root(root, i);
                if (up && q[x] == up[x]) r = sets.unite_root(r, i - w);
                root = r;
            }
            if (y > y0) join_lone(y - 1);
        }
        if (y1 < h) quantise_row(y1);
        join_lone(y1 - 1);
    });
    for (uint32_t band = 1; band < bands; ++band) {
        const size_t first = size_t(band) * kBandRows * w;
        for (size_t i = first; i < first + w; ++i) {
            if (quantised(i) == quantised(i - w)) sets.unite(uint32_t(i), uint32_t(i - w));
        }
    }
    for (const auto& joins : across) {
        for (const auto& [a, b] : joins) sets.unite(a, b);
    }

    uint32_t count = 0;
    labels = std::move(sets).into_labels(count);
    std::vector<Patch> patches(count);
    for (size_t i = 0; i < n; ++i) {
        Patch& p = patches[labels[i]];
        if (p.area == 0) {
            p.first = uint32_t(i);
            p.key = key && px[i * 4 + 3] == 0;
        }
        ++p.area;
        for (int c = 0; c < 3; ++c) p.sum[c] += px[i * 4 + c];
    }
    return patches;
}

// Patches by area, smallest first. Areas only grow while patches merge (a
// patch joins one at least as large as the smallest waiting), so the queue is
// monotone: small areas sit in buckets, the few large ones in a heap.
class AreaQueue {
public:
    void push(uint64_t area, uint32_t id) {
        if (area < kBuckets) buckets_[area].push_back(id);
        else large_.push({area, id});
    }
    bool pop(uint64_t& area, uint32_t& id) {
        while (next_ < kBuckets && buckets_[next_].empty()) ++next_;
        if (next_ < kBuckets) {
            area = next_;
            id = buckets_[next_].back();
            buckets_[next_].pop_back();
            return true;
        }
        if (large_.empty()) return false;
        std::tie(area, id) = large_.top();
        large_.pop();
        return true;
    }

private:
    static constexpr uint64_t kBuckets = 4096;
    using Entry = std::pair<uint64_t, uint32_t>;
    std::vector<std::vector<uint32_t>> buckets_ = std::vector<std::vector<uint32_t>>(kBuckets);
    uint64_t next_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> large_;
};

// Joins speckles and near-equal neighbours, smallest patch first. Answers
// each patch's final region: the patch all of it joined.
std::vector<uint32_t> merge_patches(std::vector<Patch>& patches, NeighbourLists& neighbours,
                                    const TraceSettings& settings) {
    const uint32_t count = uint32_t(patches.size());
    const uint64_t speckle_area = uint64_t(settings.speckle) * settings.speckle;
    // What a neighbour scan reads of a patch, side by side: the patch it
    // joined (union-find, path halving), the last patch that listed it, its
    // mean colour and area; whether it is keyed apart, in a byte.
    struct Node {
        uint32_t parent;
        uint32_t stamp;
        float colour[3];
        uint32_t area;
    };
    std::vector<Node> node(count);
    std::vector<uint8_t> keyed(count), settled(count, 0);  // settled: looked at with its current area, kept
    AreaQueue queue;
    for (uint32_t i = 0; i < count; ++i) {
        const Patch& p = patches[i];
        node[i] = {i, kNoRegion, {float(p.mean(0)), float(p.mean(1)), float(p.mean(2))}, uint32_t(p.area)};
        keyed[i] = p.key;
        if (!p.key) queue.push(p.area, i);
    }
    auto find = [&](uint32_t i) {
        while (node[i].parent != i) {
            node[i].parent = node[node[i].parent].parent;
            i = node[i].parent;
        }
        return i;
    };
    auto distance = [&](const Node& a, const Node& b) {
        return std::abs(a.colour[0] - b.colour[0]) + std::abs(a.colour[1] - b.colour[1]) +
               std::abs(a.colour[2] - b.colour[2]);
    };
    std::vector<uint32_t> around;
    uint64_t area = 0;
    uint32_t id = 0;
    while (queue.pop(area, id)) {
        Node& p = node[id];
        if (p.parent != id || p.area != area) continue;  // merged, or grown since
        around.clear();
        neighbours.for_each(id, [&](uint32_t nb) {
            const uint32_t r = find(nb);
            if (r == id || node[r].stamp == id) return;
            node[r].stamp = id;
            around.push_back(r);
        });
        neighbours.assign(id, around);
        uint32_t best = kNoRegion, key = kNoRegion;
        float best_distance = 0;
        for (uint32_t r : around) {
            const Node& n = node[r];
            if (keyed[r]) {
                key = r;
                continue;
            }
            const float d = distance(p, n);
            if (best == kNoRegion || d < best_distance || (d == best_distance && n.area > node[best].area)) {
                best = r;
                best_distance = d;
            }
        }
        uint32_t into = kNoRegion;
        if (p.area < speckle_area) into = best != kNoRegion ? best : key;
        else if (best != kNoRegion && best_distance < float(settings.gradient_step)) into = best;
        if (into == kNoRegion) {
            settled[id] = 1;
            continue;
        }

        Node& q = node[into];
        // A settled patch that only swallows a speckle is not looked at again:
        // its colour hardly moves, and scanning its neighbours once more for
        // every speckle would cost the most where there are many.
        const bool look_again = !settled[into] || p.area >= speckle_area || q.area < speckle_area;
        p.parent = into;
        Patch& from = patches[id];
        Patch& to = patches[into];
        to.area += from.area;
        q.area = uint32_t(to.area);
        for (int c = 0; c < 3; ++c) {
            to.sum[c] += from.sum[c];
            q.colour[c] = float(to.mean(c));
        }
        to.first = std::min(to.first, from.first);
        neighbours.join(id, into);
        if (!to.key && look_again) {
            settled[into] = 0;
            queue.push(to.area, into);
        }
    }
    std::vector<uint32_t> root(count);
    for (uint32_t i = 0; i < count; ++i) root[i] = find(i);
    return root;
}

uint32_t mean_rgb(const Patch& p) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        rgb = rgb << 8 | uint32_t(std::lround(p.mean(c)));
    }
    return rgb;
}

// The outlines of each region of a keyed image (`labels` holds dense region
// ids, `roots` each region's patch): its outer outline, then its holes that
// hold keyed pixels, which stay open in every shape around them. A region
// lies in the hole of the region above its first pixel when the edge between
// them is on that region's hole; else it lies where that region lies.
void keyed_outlines(const std::vector<uint32_t>& labels, uint32_t w, uint32_t h, const std::vector<Patch>& patches,
                    const std::vector<uint32_t>& roots, std::vector<std::vector<std::vector<Point>>>& outlines) {
    const Loops loops = trace_loops<uint32_t>(labels, w, h, false, true);
    const uint32_t regions = uint32_t(roots.size());
    std::vector<uint32_t> outer(regions, kNoRegion);
    std::vector<std::vector<uint32_t>> holes(regions);
    for (uint32_t l = 0; l < loops.count(); ++l) {
        if (loops.outer[l]) outer[loops.region[l]] = l;
        else holes[loops.region[l]].push_back(l);
    }
    std::vector<uint8_t> open_hole(loops.count(), 0);
    std::vector<uint32_t> around(regions, kNoRegion), in_hole(regions, kNoRegion);
    for (uint32_t r = 0; r < regions; ++r) {  // regions are in first-pixel order
        const uint32_t first = patches[roots[r]].first;
        if (first < w) continue;
        const uint32_t above = first - w;
        const uint32_t c = labels[above], l = loops.below[above];
        if (!loops.outer[l]) around[r] = c, in_hole[r] = l;
        else around[r] = around[c], in_hole[r] = in_hole[c];
    }
    for (uint32_t r = 0; r < regions; ++r) {
        if (!patches[roots[r]].key) continue;
        for (uint32_t n = r; around[n] != kNoRegion && !open_hole[in_hole[n]]; n = around[n]) {
            open_hole[in_hole[n]] = 1;
        }
    }
    tbb::parallel_for(uint32_t(0), regions, [&](uint32_t r) {
        if (patches[roots[r]].key) return;  // not drawn
        auto add = [&](uint32_t l) { outlines[r].emplace_back(loops.loop(l).begin(), loops.loop(l).end()); };
        add(outer[r]);
        for (uint32_t l : holes[r]) {
            if (open_hole[l]) add(l);
        }
    });
}

}  // namespace

bool keyed(const image::Image& rgba) {
    const uint32_t w = rgba.width, h = rgba.height;
    if (w == 0 || h == 0) return false;
    const uint32_t rows[] = {0, h / 4, h / 2, 3 * h / 4, h - 1};
    uint64_t transparent = 0;
    for (uint32_t y : rows) {
        const uint8_t* p = &rgba.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) transparent += p[size_t(x) * 4 + 3] == 0;
    }
    return double(transparent) >= 0.4 * double(w);
}

Result<std::vector<Shape>> colour_shapes(const image::Image& rgba, const TraceSettings& settings) {
    const uint32_t w = rgba.width, h = rgba.height;
    const bool key = keyed(rgba);
    if (key && !unused_colour_exists(rgba)) return fail("unable to find unused color in image to use as key");

    std::vector<uint32_t> labels;
    std::vector<Patch> patches = find_patches(rgba, key, settings.colour_precision, labels);
    std::vector<uint32_t> root = [&] {
        NeighbourLists neighbours(labels, uint32_t(patches.size()), w, h);
        return merge_patches(patches, neighbours, settings);
    }();

    // Final regions: dense ids for the roots, in the order of their first pixel.
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < patches.size(); ++i) {
        if (root[i] == i) roots.push_back(i);
    }
    std::sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) { return patches[a].first < patches[b].first; });
    std::vector<uint32_t> region_of(patches.size());
    for (uint32_t r = 0; r < roots.size(); ++r) region_of[roots[r]] = r;
    for (uint32_t i = 0; i < patches.size(); ++i) region_of[i] = region_of[root[i]];
    tbb::parallel_for(size_t(0), labels.size(), [&](size_t i) { labels[i] = region_of[labels[i]]; });

    const uint32_t regions = uint32_t(roots.size());
    std::vector<std::vector<std::vector<Point>>> outlines(regions);
    if (key) {
        keyed_outlines(labels, w, h, patches, roots, outlines);
    } else {
        tbb::parallel_for(uint32_t(0), regions, [&](uint32_t r) {
            outlines[r].push_back(outer_outline(labels, w, h, patches[roots[r]].first));
        });
    }

    struct Drawn {
        int64_t area;
        uint32_t region;
    };
    std::vector<Drawn> order;
    for (uint32_t r = 0; r < regions; ++r) {
        if (!patches[roots[r]].key) order.push_back({twice_area(outlines[r].front()), r});
    }
    std::stable_sort(order.begin(), order.end(), [](const Drawn& a, const Drawn& b) { return a.area > b.area; });
    std::vector<Shape> shapes(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t r = order[i].region;
        shapes[i] = {mean_rgb(patches[roots[r]]), std::move(outlines[r])};
    }
    return shapes;
}

std::vector<Shape> ink_shapes(const image::Image& rgba, const TraceSettings& settings) {
    const uint32_t w = rgba.width, h = rgba.height;
    // Runs of ink along each row; runs in neighbouring rows that overlap or
    // touch at a corner belong to one patch.
    struct Run {
        uint32_t y, x0, x1;  // [x0, x1)
    };
    std::vector<Run> runs;
    std::vector<size_t> row_start(size_t(h) + 1, 0);
    for (uint32_t y = 0; y < h; ++y) {
        row_start[y] = runs.size();
        const uint8_t* p = &rgba.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w;) {
            if (p[size_t(x) * 4] >= 128) {
                ++x;
                continue;
            }
            const uint32_t x0 = x;
            while (x < w && p[size_t(x) * 4] < 128) ++x;
            runs.push_back({y, x0, x});
        }
    }
    row_start[h] = runs.size();
    Sets sets(runs.size());
    for (uint32_t y = 1; y < h; ++y) {
        size_t a = row_start[y - 1];
        for (size_t b = row_start[y]; b < row_start[y + 1]; ++b) {
            while (a < row_start[y] && runs[a].x1 < runs[b].x0) ++a;  // ends left of b's corner
            for (size_t k = a; k < row_start[y] && runs[k].x0 <= runs[b].x1; ++k) {
                sets.unite(uint32_t(k), uint32_t(b));
            }
        }
    }
    // Patches below the speckle area are dropped; the rest get ids in the
    // order of their first run.
    const uint64_t speckle_area = uint64_t(settings.speckle) * settings.speckle;
    std::vector<uint64_t> area(runs.size(), 0);
    for (uint32_t i = 0; i < runs.size(); ++i) area[sets.find(i)] += runs[i].x1 - runs[i].x0;
    // Patches never meet, so the outline walk needs only where the ink kept
    // is (one byte a pixel); each loop's patch is that of the run it was
    // first met on.
    constexpr uint8_t kInk = 0, kBlank = 0xFF;
    std::vector<uint32_t> id(runs.size(), kNoRegion);
    uint32_t count = 0;
    std::vector<uint8_t> ink(size_t(w) * h, kBlank);
    for (uint32_t i = 0; i < runs.size(); ++i) {
        const uint32_t root = sets.find(i);
        if (area[root] < speckle_area) continue;
        if (root == i) id[i] = count++;
        const Run& r = runs[i];
        std::fill_n(&ink[size_t(r.y) * w + r.x0], r.x1 - r.x0, kInk);
    }

    const Loops loops = trace_loops<uint8_t>(ink, w, h, true, false);
    std::vector<Shape> shapes(count);
    for (uint32_t l = 0; l < loops.count(); ++l) {
        const uint32_t y = loops.pixel[l] / w, x = loops.pixel[l] % w;
        const auto row_end = runs.begin() + ptrdiff_t(row_start[y + 1]);
        const auto run = std::upper_bound(runs.begin() + ptrdiff_t(row_start[y]), row_end, x,
                                          [](uint32_t at, const Run& r) { return at < r.x0; }) - 1;
        shapes[id[sets.find(uint32_t(run - runs.begin()))]].outlines.emplace_back(loops.loop(l).begin(),
                                                                                  loops.loop(l).end());
    }
    return shapes;
}

}  // namespace qm::svg::trace
