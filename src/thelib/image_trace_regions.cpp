/*
 * Splits an RGBA image into pixel regions and answers each region's outlines as a shape. For
 * colour, pixels are quantised, joined into patches and merged by area and colour distance; the
 * resulting label map goes to `trace_loops`, and the loops become shapes sorted from large to
 * small. For ink, dark pixels are joined directly, diagonals included, small groups are dropped
 * and the rest are traced. Both ways share one union-find and a label map in which `kNoRegion`
 * marks a pixel outside every region. Numbering in row order carries meaning throughout: the
 * labelling and the hole search depend on it.
 */
#include "thelib/image_trace_regions.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

namespace qm::svg::trace {

namespace {

constexpr uint32_t kKeyColour = 1u << 24;  // outside every 24-bit colour

// Union-find over indices; the root of a set is its smallest index when
// `unite` is used, so a patch's root is its first pixel in row order.
class Sets {
public:
    explicit Sets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }

    uint32_t find(uint32_t i) {
        while (parent_[i] != i) {
            // Points `i` at its grandparent on the way up, so later walks get shorter. Roots do
            // not change, only the path to them.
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
    // Puts `from`'s set under `into`'s root.
    void attach(uint32_t from, uint32_t into) { parent_[find(from)] = find(into); }

private:
    std::vector<uint32_t> parent_;
};

// Dense labels 0..n-1 in the order of each set's first member; answers n.
uint32_t dense_labels(Sets& sets, std::vector<uint32_t>& labels, const std::vector<uint8_t>* keep = nullptr) {
    uint32_t count = 0;
    std::vector<uint32_t> id(labels.size(), kNoRegion);
    for (uint32_t i = 0; i < labels.size(); ++i) {
        if (keep && !(*keep)[i]) {
            labels[i] = kNoRegion;
            continue;
        }
        const uint32_t root = sets.find(i);
        // A root must be met before its other members, which holds only while it is the smallest
        // index, so sets joined with `attach` cannot be labelled here. Roots 0,0,2,0,4 give labels
        // 0,0,1,0,2 and count 3. With `keep`, a set must be kept or dropped whole, or its members
        // would read an id that was never given.
        if (root == i) id[i] = count++;
        labels[i] = id[root];
    }
    return count;
}

// Keeps one bit for each 24-bit colour: 2^18 words of 64 bits. Colour 65 sets bit 1 of word 1.
// Alpha is not looked at, so the colour under a transparent pixel counts as used.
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

// Running totals of a patch and of all that was merged into it. The sums hold the full channel
// values, not the quantised ones, so `mean` is exact; it needs an area above zero. After merges
// `neighbours` may name patches that are no longer roots, so look its ids up with `find`.
struct Patch {
    uint64_t area = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint32_t first = 0;  // first pixel in row order
    bool key = false;
    std::vector<uint32_t> neighbours;

    double mean(int c) const { return double(sum[c]) / double(area); }
};

// Sum of the three channel differences, from 0 to 765. Means (10,20,30) and (12,20,25) are 7
// apart.
double colour_distance(const Patch& a, const Patch& b) {
    return std::abs(a.mean(0) - b.mean(0)) + std::abs(a.mean(1) - b.mean(1)) + std::abs(a.mean(2) - b.mean(2));
}

// The 4-connected patches of equal quantised colour, with their neighbours.
std::vector<Patch> find_patches(const image::Image& rgba, bool key, uint32_t precision, std::vector<uint32_t>& labels) {
    const uint32_t w = rgba.width, h = rgba.height;
    const size_t n = size_t(w) * h;
    // Precision counts the bits kept in each channel: 6 gives shift 2, so 252 to 255 all become
    // 63. The clamp holds the shift within 0 to 7.
    const uint32_t shift = 8 - std::clamp<uint32_t>(precision, 1, 8);
    std::vector<uint32_t> quantised(n);
    tbb::parallel_for(uint32_t(0), h, [&](uint32_t y) {
        const uint8_t* p = &rgba.pixels[size_t(y) * w * 4];
        uint32_t* q = &quantised[size_t(y) * w];
        for (uint32_t x = 0; x < w; ++x, p += 4) {
            // Only alpha 0 becomes key; a pixel with alpha 1 is treated as its full colour.
            q[x] = key && p[3] == 0 ? kKeyColour
                                    : uint32_t(p[0] >> shift) << 16 | uint32_t(p[1] >> shift) << 8 | (p[2] >> shift);
        }
    });
    Sets sets(n);
    for (uint32_t y = 0; y < h; ++y) {
        const size_t row = size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = row + x;
            // Looking left and up is enough, as the right and lower pairs are seen when those
            // pixels get their turn.
            if (x > 0 && quantised[i] == quantised[i - 1]) sets.unite(uint32_t(i), uint32_t(i - 1));
            if (y > 0 && quantised[i] == quantised[i - w]) sets.unite(uint32_t(i), uint32_t(i - w));
        }
    }
    labels.assign(n, 0);
    const uint32_t count = dense_labels(sets, labels);
    std::vector<Patch> patches(count);
    std::vector<uint32_t> degree(count, 0);
    for (size_t i = 0; i < n; ++i) {
        Patch& p = patches[labels[i]];
        // Area 0 means this is the patch's first pixel; the scan runs in row order, so `first` is
        // its smallest index.
        if (p.area == 0) {
            p.first = uint32_t(i);
            p.key = quantised[i] == kKeyColour;
        }
        ++p.area;
        for (int c = 0; c < 3; ++c) p.sum[c] += rgba.pixels[i * 4 + c];
    }
    // Neighbours: every differing right and lower pair, both ways.
    auto each_pair = [&](auto&& f) {
        for (uint32_t y = 0; y < h; ++y) {
            const size_t row = size_t(y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t a = labels[row + x];
                if (x + 1 < w && labels[row + x + 1] != a) f(a, labels[row + x + 1]);
                if (y + 1 < h && labels[row + x + w] != a) f(a, labels[row + x + w]);
            }
        }
    };
    // The first pass counts and the second fills, so each list is allocated once. A pair is
    // counted for every pixel edge it shares; the repeats go in the sort below.
    each_pair([&](uint32_t a, uint32_t b) { ++degree[a], ++degree[b]; });
    for (uint32_t i = 0; i < count; ++i) patches[i].neighbours.reserve(degree[i]);
    each_pair([&](uint32_t a, uint32_t b) {
        patches[a].neighbours.push_back(b);
        patches[b].neighbours.push_back(a);
    });
    tbb::parallel_for(uint32_t(0), count, [&](uint32_t i) {
        auto& v = patches[i].neighbours;
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    });
    return patches;
}

// Joins speckles and near-equal neighbours, smallest patch first. Answers the
// union-find whose roots are the final regions.
Sets merge_patches(std::vector<Patch>& patches, const TraceSettings& settings) {
    const uint32_t count = uint32_t(patches.size());
    // The setting is a side length: 4 makes patches of fewer than 16 pixels speckles.
    const uint64_t speckle_area = uint64_t(settings.speckle) * settings.speckle;
    Sets sets(count);
    using Entry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (uint32_t i = 0; i < count; ++i) {
        // Key patches are never queued, so they can take in others but never join one themselves.
        if (!patches[i].key) queue.push({patches[i].area, i});
    }
    std::vector<uint32_t> stamp(count, kNoRegion);
    std::vector<uint32_t> around;
    while (!queue.empty()) {
        const auto [area, id] = queue.top();
        queue.pop();
        Patch& p = patches[id];
        // Queue entries cannot be changed in place, so growth pushes a new one and the old is
        // skipped here. A patch of 5 that takes in 3 leaves (5, id) behind and is handled as (8,
        // id).
        if (sets.find(id) != id || p.area != area) continue;  // merged, or grown since
        around.clear();
        for (uint32_t nb : p.neighbours) {
            const uint32_t r = sets.find(nb);
            if (r == id || stamp[r] == id) continue;
            stamp[r] = id;
            around.push_back(r);
        }
        p.neighbours = around;
        uint32_t best = kNoRegion, key = kNoRegion;
        double best_distance = 0;
        for (uint32_t r : around) {
            if (patches[r].key) {
                key = r;
                continue;
            }
            const double d = colour_distance(p, patches[r]);
            // On equal distance the larger neighbour wins.
            if (best == kNoRegion || d < best_distance || (d == best_distance && patches[r].area > patches[best].area)) {
                best = r;
                best_distance = d;
            }
        }
        uint32_t into = kNoRegion;
        // A speckle joins its nearest coloured neighbour however far the colour is, and the key
        // only when it has no coloured one. A larger patch joins only below `gradient_step`, and
        // never the key. With no neighbour at all, a patch stays.
        if (p.area < speckle_area) into = best != kNoRegion ? best : key;
        else if (best != kNoRegion && best_distance < double(settings.gradient_step)) into = best;
        if (into == kNoRegion) continue;

        Patch& q = patches[into];
        // `attach`, not `unite`: the totals are added to `patches[into]`, so `into` must stay the
        // root even when its index is larger. That is why `first` is carried along separately.
        sets.attach(id, into);
        q.area += p.area;
        for (int c = 0; c < 3; ++c) q.sum[c] += p.sum[c];
        q.first = std::min(q.first, p.first);
        q.neighbours.insert(q.neighbours.end(), p.neighbours.begin(), p.neighbours.end());
        // Swapping with an empty vector frees the memory, which `clear` would keep.
        std::vector<uint32_t>().swap(p.neighbours);
        // Each merge retires one root and pushes at most one entry, so the loop ends.
        if (!q.key) queue.push({q.area, into});
    }
    return sets;
}

// Packs the rounded means as 0xRRGGBB: (255, 127.5, 0) gives 0xFF8000.
uint32_t mean_rgb(const Patch& p) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        rgb = rgb << 8 | uint32_t(std::lround(p.mean(c)));
    }
    return rgb;
}

}  // namespace

// Samples five rows and asks for transparent pixels worth 0.4 of a width, which is 8% of the
// samples: at width 100, 40 of 500. Below height 5 some rows repeat and are counted again.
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
    Sets sets = merge_patches(patches, settings);

    // Final regions: dense ids for the roots, in the order of their first pixel.
    std::vector<uint32_t> region_of(patches.size(), kNoRegion);
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < patches.size(); ++i) {
        if (sets.find(i) == i) roots.push_back(i);
    }
    // Merging can leave a late patch as root of an early region, so root ids alone do not give
    // first-pixel order.
    std::sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) { return patches[a].first < patches[b].first; });
    for (uint32_t r = 0; r < roots.size(); ++r) region_of[roots[r]] = r;
    // Works in place because only root entries are read, and a root's entry is rewritten with its
    // own value.
    for (uint32_t i = 0; i < patches.size(); ++i) region_of[i] = region_of[sets.find(i)];
    tbb::parallel_for(size_t(0), labels.size(), [&](size_t i) { labels[i] = region_of[labels[i]]; });

    const Loops loops = trace_loops(labels, w, h, false);
    const uint32_t regions = uint32_t(roots.size());
    // Merges join only patches that share an edge, so a region stays in one piece and one outer
    // loop is kept for it.
    std::vector<uint32_t> outer(regions, kNoRegion);
    std::vector<std::vector<uint32_t>> holes(regions);
    for (uint32_t l = 0; l < loops.count(); ++l) {
        if (loops.outer[l]) outer[loops.region[l]] = l;
        else holes[loops.region[l]].push_back(l);
    }

    // Holes holding keyed pixels stay open in every shape around them. A
    // region lies in the hole of the region above its first pixel when the
    // edge between them is on that region's hole; else it lies where that
    // region lies.
    std::vector<uint8_t> open_hole(loops.count(), 0);
    if (key) {
        std::vector<uint32_t> around(regions, kNoRegion), in_hole(regions, kNoRegion);
        for (uint32_t r = 0; r < regions; ++r) {  // regions are in first-pixel order
            const uint32_t first = patches[roots[r]].first;
            if (first < w) continue;
            const uint32_t above = first - w;
            // The pixel above comes before `first`, so its region has a smaller id and its
            // `around` and `in_hole` are already settled.
            const uint32_t c = labels[above], l = loops.below[above];
            if (!loops.outer[l]) around[r] = c, in_hole[r] = l;
            else around[r] = around[c], in_hole[r] = in_hole[c];
        }
        for (uint32_t r = 0; r < regions; ++r) {
            if (!patches[roots[r]].key) continue;
            // Walks outwards and opens every hole on the way: a key inside B inside A opens B's
            // hole and then A's. An open hole ends the walk, since everything outside it was
            // opened with it.
            for (uint32_t n = r; around[n] != kNoRegion && !open_hole[in_hole[n]]; n = around[n]) {
                open_hole[in_hole[n]] = 1;
            }
        }
    }

    struct Drawn {
        int64_t area;
        uint32_t region;
    };
    std::vector<Drawn> order;
    for (uint32_t r = 0; r < regions; ++r) {
        if (!patches[roots[r]].key) order.push_back({twice_area(loops.loop(outer[r])), r});
    }
    // A nested region has a smaller outer loop, so it comes after the one around it. Ties keep
    // first-pixel order, so the result is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const Drawn& a, const Drawn& b) { return a.area > b.area; });
    std::vector<Shape> shapes(order.size());
    tbb::parallel_for(size_t(0), order.size(), [&](size_t i) {
        const uint32_t r = order[i].region;
        Shape& s = shapes[i];
        s.rgb = mean_rgb(patches[roots[r]]);
        auto add = [&](uint32_t l) { s.outlines.emplace_back(loops.loop(l).begin(), loops.loop(l).end()); };
        add(outer[r]);
        // Closed holes are left out, so the shape also covers what lies inside them.
        for (uint32_t l : holes[r]) {
            if (open_hole[l]) add(l);
        }
    });
    return shapes;
}

// Reads only the red channel: 127 is ink, 128 is not. Shapes come in the order of their first
// pixel, keep all their holes as outlines, and get no colour here.
std::vector<Shape> ink_shapes(const image::Image& rgba, const TraceSettings& settings) {
    const uint32_t w = rgba.width, h = rgba.height;
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> ink(n);
    for (size_t i = 0; i < n; ++i) ink[i] = rgba.pixels[i * 4] < 128;
    Sets sets(n);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!ink[i]) continue;
            if (x > 0 && ink[i - 1]) sets.unite(uint32_t(i), uint32_t(i - 1));
            if (y > 0) {
                const size_t up = i - w;
                if (ink[up]) sets.unite(uint32_t(i), uint32_t(up));
                if (x > 0 && ink[up - 1]) sets.unite(uint32_t(i), uint32_t(up - 1));
                if (x + 1 < w && ink[up + 1]) sets.unite(uint32_t(i), uint32_t(up + 1));
            }
        }
    }
    // Patches below the speckle area are dropped before ids are given.
    std::vector<uint32_t> area(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (ink[i]) ++area[sets.find(uint32_t(i))];
    }
    const uint64_t speckle_area = uint64_t(settings.speckle) * settings.speckle;
    for (size_t i = 0; i < n; ++i) {
        // Every pixel of a group reads the same total at its root, so groups go whole, as
        // `dense_labels` needs. A speckle setting of 0 or 1 drops nothing.
        if (ink[i] && area[sets.find(uint32_t(i))] < speckle_area) ink[i] = 0;
    }
    std::vector<uint32_t> labels(n);
    const uint32_t count = dense_labels(sets, labels, &ink);

    const Loops loops = trace_loops(labels, w, h, true);
    std::vector<Shape> shapes(count);
    for (uint32_t l = 0; l < loops.count(); ++l) {
        shapes[loops.region[l]].outlines.emplace_back(loops.loop(l).begin(), loops.loop(l).end());
    }
    return shapes;
}

}  // namespace qm::svg::trace
