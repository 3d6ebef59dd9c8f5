/*
 * Applies and undoes PNG's row filters, which replace each byte by its difference from a
 * prediction made of the bytes to the left and above. unfilter restores one row in place for the
 * decoder. For writing, filter_image cuts the image into segments and runs filter_rows on them in
 * parallel, which either uses a fixed filter or tries all five on each row and keeps the one with
 * the lowest score. The segments share only the unfiltered input and write to separate parts of
 * the output.
 */
#include "thelib/image/png_filters.hpp"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qm::png_optimize {

namespace {

// Picks whichever of left, up and upper left is nearest to left + up - upper left. For 10, 20 and
// 15 the estimate is 15, so 15 is returned. Ties go to left, then up; the format fixes this order,
// and another one would decode to wrong pixels.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Predictions use the original bytes, so out must not overlap cur. Bytes outside the image count
// as 0, and differences wrap modulo 256, which unfilter's additions reverse.
void filter_row(uint8_t type, const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, uint32_t bpp) {
    switch (type) {
        case 0: std::memcpy(out, cur, n); break;
        case 1:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - (prev ? prev[i] : 0));
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0;
                out[i] = uint8_t(cur[i] - ((left + up) >> 1));
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0, ul = (prev && i >= bpp) ? prev[i - bpp] : 0;
                out[i] = uint8_t(cur[i] - paeth(left, up, ul));
            }
            break;
    }
}

// Smaller is better: -sum(c * log2 c) over the byte histogram (the row's
// Shannon entropy times its length, less a constant).
double entropy_score(const uint8_t* row, size_t n) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[row[i]];
    double sum = 0;
    for (uint32_t c : counts) {
        // A count of 1 would add 1 * log2(1) = 0, so it is skipped with the zeros. Four equal
        // bytes score -8 and four different ones 0, so the repetitive row wins.
        if (c > 1) sum += c * std::log2(double(c));
    }
    return -sum;
}

// Counts the distinct pairs of adjacent bytes; fewer is better. The row 1, 2, 1, 2 has the pairs
// (1,2), (2,1), (1,2) and scores 2. The caller's 1024 words give one bit to each of the 65536
// pairs and are cleared on every call, since they are reused between trials.
double bigram_score(const uint8_t* row, size_t n, std::vector<uint64_t>& seen) {
    std::fill(seen.begin(), seen.end(), 0);
    uint32_t distinct = 0;
    for (size_t i = 1; i < n; ++i) {
        uint32_t pair = uint32_t(row[i - 1]) << 8 | row[i];
        uint64_t bit = 1ull << (pair & 63);
        if (!(seen[pair >> 6] & bit)) {
            seen[pair >> 6] |= bit;
            ++distinct;
        }
    }
    return distinct;
}

}  // namespace

// Runs left to right because cur[i - bpp] must already be restored when it is read; prev must
// likewise be a restored row, or null for the first.
Status unfilter(uint8_t type, uint8_t* cur, const uint8_t* prev, size_t n, uint32_t bpp) {
    switch (type) {
        case 0: break;
        case 1: for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]); break;
        case 2: if (prev) for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + prev[i]); break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0;
                cur[i] = uint8_t(cur[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, up = prev ? prev[i] : 0, ul = (prev && i >= bpp) ? prev[i - bpp] : 0;
                cur[i] = uint8_t(cur[i] + paeth(left, up, ul));
            }
            break;
        default: return fail("Invalid PNG image data: unknown filter type " + std::to_string(type));
    }
    return {};
}

void filter_rows(const uint8_t* rows, size_t stride, uint32_t y0, uint32_t y1, uint32_t bpp, Strategy s, uint8_t* out) {
    std::vector<uint8_t> trial[5];
    std::vector<uint64_t> seen;
    if (s == Strategy::Entropy || s == Strategy::Bigrams) {
        for (auto& t : trial) t.resize(stride + 1);
        seen.resize(65536 / 64);
    }
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* cur = rows + size_t(y) * stride;
        // Null only for the image's first row. A segment starting further down still reads the row
        // above it from the input, so its result does not depend on where the image was cut.
        const uint8_t* prev = y ? cur - stride : nullptr;
        uint8_t* dst = out + size_t(y - y0) * (stride + 1);
        if (s == Strategy::None || s == Strategy::Sub) {
            dst[0] = s == Strategy::None ? 0 : 1;
            filter_row(dst[0], cur, prev, dst + 1, stride, bpp);
            continue;
        }
        int best = 0;
        double best_score = 0;
        for (int t = 0; t < 5; ++t) {
            trial[t][0] = uint8_t(t);
            filter_row(uint8_t(t), cur, prev, trial[t].data() + 1, stride, bpp);
            // The score covers the filter byte too, since it is compressed along with the row.
            double score = s == Strategy::Entropy ? entropy_score(trial[t].data(), stride + 1)
                                                  : bigram_score(trial[t].data(), stride + 1, seen);
            // Strictly smaller, so a tie keeps the lower filter number and the result is
            // repeatable.
            if (t == 0 || score < best_score) {
                best = t;
                best_score = score;
            }
        }
        std::memcpy(dst, trial[best].data(), stride + 1);
    }
}

Bytes filter_image(std::span<const uint8_t> rows, size_t stride, uint32_t height, uint32_t bpp,
                   const std::vector<Strategy>& plan) {
    Bytes out((stride + 1) * height);
    const uint32_t step = rows_per_segment(stride);
    tbb::parallel_for(uint32_t(0), (height + step - 1) / step, [&](uint32_t k) {
        const uint32_t y0 = k * step, y1 = std::min(height, y0 + step);
        // The plan holds either one strategy for the whole image or one per segment. With 100 rows
        // and 32 per segment there are 4 segments, the last covering rows 96 to 99.
        filter_rows(rows.data(), stride, y0, y1, bpp, plan[plan.size() == 1 ? 0 : k],
                    out.data.get() + size_t(y0) * (stride + 1));
    });
    return out;
}

}  // namespace qm::png_optimize
