/*
 * Resizes 8-bit pixels in two passes, first across each source row, then down the columns of that
 * result. The weights of each axis are worked out once and then only read, so rows can be filtered
 * in parallel. Callers supply one function that turns a source row into floats and one that turns
 * a finished row back into bytes. The colour path weights colour by alpha on the way in and
 * divides it out on the way out; the grey path runs the same filter on a single channel.
 */
#include "thelib/image/image_resize.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

namespace qm::image {

namespace {

// The filter taps of one axis: destination index d reads `count` source
// samples from `first[d]` on, weighted by weights[d * width .. + count].
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights;
    // An upper bound taken from the scale, the same for every d; slots past count[d] are not read.
    uint32_t width = 0;  // the largest count, the stride of `weights`
};

// Example, 4 samples to 2: scale and support are 2, and d = 0 has its centre at 1.0. Samples 0, 1
// and 2 weigh 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7 after division by their sum 1.75.
Taps make_taps(uint32_t src, uint32_t dst) {
    const double scale = double(src) / dst;
    const double widen = std::max(scale, 1.0);  // a reduction widens the kernel
    const double support = widen;               // the triangle reaches 1 pixel, widened
    Taps taps;
    // The window runs from a rounded-down start to a rounded-up end, which can add up to two
    // samples to twice the support.
    taps.width = uint32_t(std::ceil(support * 2)) + 2;
    taps.first.resize(dst);
    taps.count.resize(dst);
    taps.weights.assign(size_t(dst) * taps.width, 0.0f);
    for (uint32_t d = 0; d < dst; ++d) {
        // Pixel centres lie at half positions in both grids, so the picture doesn't shift. Going
        // from 2 samples to 4, d = 1 has its centre at 0.75 and takes 0.75 of sample 0 and 0.25 of
        // sample 1.
        const double centre = (d + 0.5) * scale;
        // The window is cut at the picture's edges, so first[d] + count[d] never passes src.
        const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
        const int64_t hi = std::min<int64_t>(src, int64_t(std::ceil(centre + support)));
        float* w = &taps.weights[size_t(d) * taps.width];
        double sum = 0;
        uint32_t n = 0;
        for (int64_t s = lo; s < hi && n < taps.width; ++s, ++n) {
            const double x = std::abs((s + 0.5 - centre) / widen);
            const double v = x < 1.0 ? 1.0 - x : 0.0;
            w[n] = float(v);
            sum += v;
        }
        // A single tap of weight 1 stands in here, since dividing by this sum would give no usable
        // weights.
        if (sum <= 0) {  // the centre fell between samples that all weigh 0
            const int64_t nearest = std::clamp<int64_t>(int64_t(centre), 0, int64_t(src) - 1);
            taps.first[d] = uint32_t(nearest);
            taps.count[d] = 1;
            w[0] = 1.0f;
            std::fill(w + 1, w + taps.width, 0.0f);
            continue;
        }
        // The weights of each d add up to 1, also where the edge cut the window, so a flat area
        // keeps its value and borders don't darken.
        for (uint32_t i = 0; i < n; ++i) w[i] = float(w[i] / sum);
        taps.first[d] = uint32_t(lo);
        taps.count[d] = n;
    }
    return taps;
}

// Alpha stays in 0 to 255 and colour is scaled to at most alpha: red 200 at alpha 128 becomes
// about 100.4.
inline void premultiply_row(const uint8_t* in, uint32_t pixels, float* out) {
    for (uint32_t i = 0; i < pixels; ++i) {
        const float a = in[i * 4 + 3];
        const float k = a / 255.0f;
        out[i * 4 + 0] = in[i * 4 + 0] * k;
        out[i * 4 + 1] = in[i * 4 + 1] * k;
        out[i * 4 + 2] = in[i * 4 + 2] * k;
        out[i * 4 + 3] = a;
    }
}

// Rounded to the nearest byte (half up; values here are never negative
// but for rounding noise, which the clamp takes).
inline uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

inline void unpremultiply_row(const float* in, uint32_t pixels, uint8_t* out) {
    for (uint32_t i = 0; i < pixels; ++i) {
        const float a = in[i * 4 + 3];
        const uint8_t alpha = to_byte(a);
        // Testing the rounded alpha also catches values just above 0. Past this point a is at
        // least about 0.5, so the factor below stays near 510 at most and never divides by zero.
        if (alpha == 0) {
            out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = out[i * 4 + 3] = 0;
            continue;
        }
        const float k = 255.0f / a;
        out[i * 4 + 0] = to_byte(in[i * 4 + 0] * k);
        out[i * 4 + 1] = to_byte(in[i * 4 + 1] * k);
        out[i * 4 + 2] = to_byte(in[i * 4 + 2] * k);
        out[i * 4 + 3] = alpha;
    }
}

// The separable filter over C floats a pixel: `load(y, row)` gives source
// row y as floats, `store(y, row)` takes finished target row y. Rows run in
// parallel; the first pass filters across into `wide` (source rows of the
// target width), the second sums whole `wide` rows, a multiply-add over
// contiguous floats that the compiler vectorises.
template <int C, class Load, class Store>
Status separable(uint32_t src_w, uint32_t src_h, uint32_t width, uint32_t height, Load load, Store store) {
    const Taps across = make_taps(src_w, width);
    const Taps down = make_taps(src_h, height);
    const size_t row_floats = size_t(width) * C;
    std::vector<float> wide;
    try {
        // This buffer grows with the source height: 4000 source rows to a width of 1024 with four
        // channels take about 65 MB.
        wide.resize(size_t(src_h) * row_floats);
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory to resize the image");
    }
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, src_h, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
        // Scratch space belongs to one block of rows, so threads never share it.
        std::vector<float> line(size_t(src_w) * C);
        for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
            load(y, line.data());
            float* dst = &wide[size_t(y) * row_floats];
            for (uint32_t x = 0; x < width; ++x) {
                const float* w = &across.weights[size_t(x) * across.width];
                const float* s = &line[size_t(across.first[x]) * C];
                float sum[C] = {};
                for (uint32_t k = 0; k < across.count[x]; ++k)
                    for (int c = 0; c < C; ++c) sum[c] += w[k] * s[k * C + c];
                for (int c = 0; c < C; ++c) dst[x * C + c] = sum[c];
            }
        }
    });
    // Starts only when the first pass has finished, because a target row may draw on source rows
    // from different blocks.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 8), [&](const tbb::blocked_range<uint32_t>& rows) {
        std::vector<float> acc(row_floats);
        for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
            // The buffer is reused for the next row, so the previous sums must go first.
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = &down.weights[size_t(y) * down.width];
            for (uint32_t k = 0; k < down.count[y]; ++k) {
                const float* s = &wide[size_t(down.first[y] + k) * row_floats];
                const float wk = w[k];
                for (size_t i = 0; i < row_floats; ++i) acc[i] += wk * s[i];
            }
            store(y, acc.data());
        }
    });
    return {};
}

}  // namespace

Result<std::vector<uint8_t>> resize_rgba(const Image& image, uint32_t width, uint32_t height) {
    if (image.width == 0) return fail("Incorrect image width");
    if (image.height == 0) return fail("Incorrect image height");
    // 8-bit RGB (most photographs) is read as it is: opaque, nothing to
    // premultiply. Any other layout goes through 8-bit RGBA.
    const bool rgb = image.layout == Layout::Rgb8;
    // Declared out here because `src` may refer to it until the filter is done.
    Image converted;
    if (!rgb && image.layout != Layout::Rgba8) {
        QM_TRY(converted, to_rgba8(image));
    }
    const Image& src = rgb || image.layout == Layout::Rgba8 ? image : converted;
    if (width == 0) return fail("Incorrect target image width");
    if (height == 0) return fail("Incorrect target image height");
    // Limits the target size before the output is allocated; four bytes a pixel, whatever the
    // source layout.
    QM_CHECK(check_decoded_size(width, height, 4));
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(width) * height * 4);
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory to resize the image");
    }
    // Both branches fill four floats a pixel, so one four-channel filter serves RGB and RGBA. RGB
    // gets alpha 255, for which premultiplying would change nothing.
    auto load = [&](uint32_t y, float* row) {
        const uint8_t* in = &src.pixels[y * src.row_bytes()];
        if (!rgb) return premultiply_row(in, src.width, row);
        for (uint32_t x = 0; x < src.width; ++x) {
            row[x * 4 + 0] = in[x * 3 + 0];
            row[x * 4 + 1] = in[x * 3 + 1];
            row[x * 4 + 2] = in[x * 3 + 2];
            row[x * 4 + 3] = 255.0f;
        }
    };
    QM_CHECK(separable<4>(src.width, src.height, width, height, load,
                          [&](uint32_t y, const float* row) { unpremultiply_row(row, width, &out[size_t(y) * width * 4]); }));
    return out;
}

Result<std::vector<uint8_t>> resize_grey(std::span<const uint8_t> plane, uint32_t src_w, uint32_t src_h, uint32_t width,
                                         uint32_t height) {
    // A plane longer than src_w * src_h is accepted and the rest ignored; a shorter one would be
    // read past its end.
    if (src_w == 0 || src_h == 0 || width == 0 || height == 0 || plane.size() < size_t(src_w) * src_h)
        return fail("Incorrect image size");
    QM_CHECK(check_decoded_size(width, height, 1));
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory to resize the image");
    }
    // With no alpha to divide out, the filtered value is only rounded and clamped to a byte.
    QM_CHECK(separable<1>(
        src_w, src_h, width, height,
        [&](uint32_t y, float* row) {
            const uint8_t* in = &plane[size_t(y) * src_w];
            for (uint32_t x = 0; x < src_w; ++x) row[x] = in[x];
        },
        [&](uint32_t y, const float* row) {
            uint8_t* dst = &out[size_t(y) * width];
            for (uint32_t x = 0; x < width; ++x) dst[x] = to_byte(row[x]);
        }));
    return out;
}

}  // namespace qm::image
