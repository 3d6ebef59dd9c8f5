/*
 * Resizes RGBA images in two separable passes. make_taps works out once per axis which source
 * samples each output sample reads and with what weights; resize_lanczos3 then filters the rows to
 * the new width into a float buffer, and filters that buffer's columns to the new height. Values
 * stay unrounded and unclamped between the passes, so rounding happens only once, at the end.
 * fit_within is the separate size rule with which a caller can choose the target.
 */
#include "thelib/image_lanczos.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qm::image {

namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
    // The limit at zero, where the formula below would divide zero by zero.
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The source taps of every output sample along one axis: output i reads
// `count` sources from `first[i]` with weights[i * stride ...], summing to 1.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights;
    size_t stride = 0;
};

// Both sizes must be nonzero. Going from 100 to 25, the ratio is 4, the support 12 and the stride
// 25; output 0 is centred on 2.0 and reads sources 0 to 13, since the part left of the edge is cut
// off.
Taps make_taps(uint32_t from, uint32_t to) {
    Taps taps;
    const double ratio = double(from) / double(to);
    // Shrinking widens the filter by the ratio; enlarging keeps it at three source pixels each
    // way.
    const double scale = std::max(1.0, ratio);
    const double support = kLobes * scale;
    taps.stride = size_t(std::ceil(support)) * 2 + 1;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.weights.assign(size_t(to) * taps.stride, 0.0f);
    for (uint32_t i = 0; i < to; ++i) {
        // Pixel centres lie at half positions, which keeps the image from shifting when it is
        // scaled.
        const double centre = (double(i) + 0.5) * ratio;
        int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
        int64_t hi = std::min<int64_t>(from, int64_t(std::ceil(centre + support)));
        // Keeps the taps within one stride, so an output's weights cannot run into the next
        // output's slots.
        hi = std::min<int64_t>(hi, lo + int64_t(taps.stride));
        double sum = 0.0;
        float* w = &taps.weights[size_t(i) * taps.stride];
        for (int64_t j = lo; j < hi; ++j) {
            const double v = lanczos3((double(j) + 0.5 - centre) / scale);
            w[j - lo] = float(v);
            sum += v;
        }
        // Dividing by the sum keeps flat areas at their value, also at the edges where part of the
        // filter is cut off.
        if (sum != 0.0) {
            for (int64_t j = lo; j < hi; ++j) w[j - lo] = float(w[j - lo] / sum);
        }
        taps.first[i] = uint32_t(lo);
        taps.count[i] = uint32_t(hi - lo);
    }
    return taps;
}

// The filter's negative lobes can overshoot near sharp edges, so -3.2 becomes 0 and 260.7 becomes
// 255.
uint8_t to_byte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Size fit_within(uint32_t width, uint32_t height, uint32_t longest) {
    const uint32_t longer = std::max(width, height);
    if (longer <= longest) return {width, height};
    const double factor = double(longest) / double(longer);
    // The minimum of 1 matters for very thin images: 4000 x 1 with a longest side of 1000 gives
    // 0.25, which rounds to 0 and is raised to 1.
    auto side = [&](uint32_t v) { return std::max<uint32_t>(1, uint32_t(std::lround(double(v) * factor))); };
    return {side(width), side(height)};
}

Result<Image> resize_lanczos3(const Image& rgba, Size to) {
    if (rgba.layout != Layout::Rgba8) return fail("Lanczos resize needs an 8-bit RGBA image");
    if (to.width == 0 || to.height == 0 || rgba.width == 0 || rgba.height == 0)
        return fail("Cannot resize an image to or from zero pixels");
    QM_TRY(Image out, Image::allocate(to.width, to.height, Layout::Rgba8));
    const Taps across = make_taps(rgba.width, to.width);
    const Taps down = make_taps(rgba.height, to.height);

    // Horizontal pass: every source row to the new width, kept as floats.
    std::vector<float> middle;
    try {
        middle.resize(size_t(to.width) * rgba.height * 4);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while resizing the image");
    }
    // Each task writes only its own row of `middle`, so no locking is needed.
    tbb::parallel_for(uint32_t(0), rgba.height, [&](uint32_t y) {
        const uint8_t* row = &rgba.pixels[size_t(y) * rgba.row_bytes()];
        float* dst = &middle[size_t(y) * to.width * 4];
        for (uint32_t x = 0; x < to.width; ++x) {
            const float* w = &across.weights[size_t(x) * across.stride];
            const uint8_t* src = row + size_t(across.first[x]) * 4;
            float acc[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < across.count[x]; ++k) {
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * float(src[k * 4 + c]);
            }
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = acc[c];
        }
    });

    // Vertical pass: each output row from the rows it covers.
    const size_t middle_row = size_t(to.width) * 4;
    tbb::parallel_for(uint32_t(0), to.height, [&](uint32_t y) {
        const float* w = &down.weights[size_t(y) * down.stride];
        // Sums whole rows one after another instead of walking down single columns, which reads
        // `middle` in memory order. Each output row has its own accumulator.
        std::vector<float> acc(middle_row, 0.0f);
        for (uint32_t k = 0; k < down.count[y]; ++k) {
            const float* src = &middle[size_t(down.first[y] + k) * middle_row];
            const float wk = w[k];
            for (size_t i = 0; i < middle_row; ++i) acc[i] += wk * src[i];
        }
        uint8_t* dst = &out.pixels[size_t(y) * out.row_bytes()];
        for (size_t i = 0; i < middle_row; ++i) dst[i] = to_byte(acc[i]);
    });
    return out;
}

}  // namespace qm::image
