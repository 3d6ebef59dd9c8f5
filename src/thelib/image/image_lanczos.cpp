#include "thelib/image/image_lanczos.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::image {

namespace {

constexpr double kLobes = 3.0;
constexpr size_t kWindowBytes = 16u << 20;  // horizontally filtered rows held at once
constexpr size_t kWeightBytes = 16u << 20;  // horizontal weights made at once
constexpr size_t kBlockBytes = 64u << 10;   // source pixels one task converts at once, as RGBA

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// One axis of the resampling: output i reads the sources [first(i), end(i)),
// at most `stride` of them, with weights summing to 1.
class Axis {
public:
    Axis(uint32_t from, uint32_t to)
        : from_(from), ratio_(double(from) / double(to)), scale_(std::max(1.0, ratio_)), support_(kLobes * scale_),
          stride_(size_t(std::ceil(support_)) * 2 + 1) {}

    size_t stride() const { return stride_; }
    uint32_t first(uint32_t i) const { return uint32_t(range(i).first); }
    uint32_t end(uint32_t i) const { return uint32_t(range(i).second); }

    // The end(i) - first(i) weights of output i.
    void weights(uint32_t i, float* w) const {
        const auto [lo, hi] = range(i);
        const double centre = (double(i) + 0.5) * ratio_;
        double sum = 0.0;
        for (int64_t j = lo; j < hi; ++j) {
            const double v = lanczos3((double(j) + 0.5 - centre) / scale_);
            w[j - lo] = float(v);
            sum += v;
        }
        if (sum != 0.0) {
            for (int64_t j = lo; j < hi; ++j) w[j - lo] = float(w[j - lo] / sum);
        }
    }

private:
    std::pair<int64_t, int64_t> range(uint32_t i) const {
        const double centre = (double(i) + 0.5) * ratio_;
        const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support_)));
        const int64_t hi = std::min<int64_t>(from_, int64_t(std::ceil(centre + support_)));
        return {lo, std::min<int64_t>(hi, lo + int64_t(stride_))};
    }

    uint32_t from_;
    double ratio_, scale_, support_;
    size_t stride_;
};

// The sources and weights of the outputs [begin, end) of an axis.
struct Taps {
    uint32_t begin = 0, end = 0;
    std::vector<uint32_t> first, count;
    std::vector<float> weights;  // `stride` per output

    Taps(const Axis& axis, uint32_t from, uint32_t to)
        : begin(from), end(to), first(to - from), count(to - from), weights(size_t(to - from) * axis.stride()) {
        tbb::parallel_for(from, to, [&](uint32_t i) {
            first[i - from] = axis.first(i);
            count[i - from] = axis.end(i) - axis.first(i);
            axis.weights(i, &weights[size_t(i - from) * axis.stride()]);
        });
    }
};

// The first failure among tasks running side by side.
class FirstFailure {
public:
    void note(std::string error) {
        std::lock_guard lock(mutex_);
        if (!failed_) error_ = std::move(error);
        failed_ = true;
    }
    bool failed() const { return failed_; }
    Status status() const { return failed_ ? fail(error_) : Status(); }

private:
    std::mutex mutex_;
    std::atomic<bool> failed_ = false;
    std::string error_;
};

// The four channels of a pixel, filtered side by side (each channel's sums
// are those of one float at a time).
using Float4 = float __attribute__((vector_size(16)));
using Byte4 = uint8_t __attribute__((vector_size(4)));

Float4 float4_of(const uint8_t* pixel) {
    Byte4 bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    return __builtin_convertvector(bytes, Float4);
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

class Resampler {
public:
    Resampler(const Image& image, Size to)
        : image_(image), to_(to), across_(image.width, to.width), down_(image.height, to.height),
          row_floats_(size_t(to.width) * 4) {}

    Result<Image> run() {
        QM_TRY(Image out, Image::allocate(to_.width, to_.height, Layout::Rgba8));
        const size_t capacity = std::min<size_t>(
            std::max(down_.stride(), kWindowBytes / (row_floats_ * sizeof(float))), image_.height);
        window_.resize(capacity * row_floats_);
        const uint32_t batch = uint32_t(std::clamp<size_t>(kWeightBytes / (across_.stride() * sizeof(float)), 1,
                                                           to_.width));
        uint32_t held_first = 0, held_end = 0;  // the source rows in the window, from its start
        for (uint32_t y0 = 0; y0 < to_.height;) {
            // A band: the output rows whose sources fit in the window together.
            const uint32_t lo = down_.first(y0);
            uint32_t y1 = y0 + 1;
            while (y1 < to_.height && down_.end(y1) - lo <= capacity) ++y1;
            const uint32_t hi = down_.end(y1 - 1);
            // Rows filtered for the band before that this one reads move to the front.
            if (held_end > lo) {
                std::memmove(window_.data(), window_.data() + (lo - held_first) * row_floats_,
                             (held_end - lo) * row_floats_ * sizeof(float));
            }
            for (uint32_t x0 = 0; x0 < to_.width; x0 += batch) {
                const uint32_t x1 = std::min(to_.width - x0, batch) + x0;
                if (!columns_ || columns_->begin != x0) columns_.emplace(across_, x0, x1);
                QM_CHECK(filter_rows(std::max(lo, held_end), hi, lo));
            }
            held_first = lo;
            held_end = hi;
            tbb::parallel_for(y0, y1, [&](uint32_t y) { filter_down(y, lo, out); });
            y0 = y1;
        }
        return out;
    }

private:
    // Source rows [from, to) through the columns' taps, into the window (row
    // `lo` at its start), a block of rows per task.
    Status filter_rows(uint32_t from, uint32_t to, uint32_t lo) {
        const Taps& taps = *columns_;
        const uint32_t c0 = taps.first.front(), c1 = taps.first.back() + taps.count.back();
        const size_t block_rows = std::max<size_t>(1, kBlockBytes / (size_t(c1 - c0) * 4));
        FirstFailure failure;
        tbb::parallel_for(
            tbb::blocked_range<uint32_t>(from, to, block_rows),
            [&](const tbb::blocked_range<uint32_t>& rows) {
                if (failure.failed()) return;
                auto block = rgba8_block(rows.begin(), rows.end(), c0, c1);
                if (!block.ok()) return failure.note(block.error());
                for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
                    const uint8_t* row = block->row(y - rows.begin());
                    float* dst = &window_[size_t(y - lo) * row_floats_];
                    for (uint32_t x = taps.begin; x < taps.end; ++x) {
                        const size_t t = x - taps.begin;
                        const float* w = &taps.weights[t * across_.stride()];
                        const uint8_t* src = row + size_t(taps.first[t] - c0) * 4;
                        Float4 acc = {0, 0, 0, 0};
                        for (uint32_t k = 0; k < taps.count[t]; ++k) acc += w[k] * float4_of(src + k * 4);
                        std::memcpy(&dst[size_t(x) * 4], &acc, sizeof acc);
                    }
                }
            },
            tbb::simple_partitioner());
        return failure.status();
    }

    // Source rows [y0, y1), columns [c0, c1), as 8-bit RGBA: the image's own
    // pixels when it is Rgba8, else a converted copy.
    struct Block {
        const uint8_t* first = nullptr;  // in the image, unless converted
        size_t row_bytes = 0;
        Image converted;

        const uint8_t* row(size_t i) const {
            return (converted.pixels.empty() ? first : converted.pixels.data()) + i * row_bytes;
        }
    };
    Result<Block> rgba8_block(uint32_t y0, uint32_t y1, uint32_t c0, uint32_t c1) const {
        const uint8_t* first = &image_.pixels[size_t(y0) * image_.row_bytes() + size_t(c0) * bytes_per_pixel(image_.layout)];
        if (image_.layout == Layout::Rgba8) return Block{first, image_.row_bytes(), {}};
        QM_TRY(Image part, Image::allocate(c1 - c0, y1 - y0, image_.layout));
        for (uint32_t y = y0; y < y1; ++y) {
            std::memcpy(&part.pixels[(y - y0) * part.row_bytes()], first + (y - y0) * image_.row_bytes(),
                        part.row_bytes());
        }
        QM_TRY(Image converted, to_rgba8(part));
        return Block{nullptr, converted.row_bytes(), std::move(converted)};
    }

    // Output row y from the window (source row `lo` at its start).
    void filter_down(uint32_t y, uint32_t lo, Image& out) const {
        const uint32_t first = down_.first(y), count = down_.end(y) - first;
        std::vector<float> w(count);
        down_.weights(y, w.data());
        std::vector<float> acc(row_floats_, 0.0f);
        for (uint32_t k = 0; k < count; ++k) {
            const float* src = &window_[size_t(first + k - lo) * row_floats_];
            const float wk = w[k];
            for (size_t i = 0; i < row_floats_; ++i) acc[i] += wk * src[i];
        }
        uint8_t* dst = &out.pixels[size_t(y) * out.row_bytes()];
        for (size_t i = 0; i < row_floats_; ++i) dst[i] = to_byte(acc[i]);
    }

    const Image& image_;
    const Size to_;
    const Axis across_, down_;
    const size_t row_floats_;
    std::vector<float> window_;
    std::optional<Taps> columns_;
};

}  // namespace

Size fit_within(uint32_t width, uint32_t height, uint32_t longest) {
    const uint32_t longer = std::max(width, height);
    if (longer <= longest) return {width, height};
    const double factor = double(longest) / double(longer);
    auto side = [&](uint32_t v) { return std::max<uint32_t>(1, uint32_t(std::lround(double(v) * factor))); };
    return {side(width), side(height)};
}

Result<Image> resize_lanczos3(const Image& image, Size to) {
    if (to.width == 0 || to.height == 0 || image.width == 0 || image.height == 0)
        return fail("Cannot resize an image to or from zero pixels");
    try {
        return Resampler(image, to).run();
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while resizing the image");
    }
}

}  // namespace qm::image
