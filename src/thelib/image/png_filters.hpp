// PNG's row filters: undone for decoding, and applied for writing with a
// strategy for the whole image (each row with None or Sub, or each row with
// the filter that scores best by least entropy or fewest distinct byte pairs,
// the filter byte counted), a segment of rows at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "thelib/base/result.hpp"
#include "thelib/image/png_pixels.hpp"

namespace qm::png_optimize {

// The row `cur` (n bytes) unfiltered in place; `prev` is the row above
// (unfiltered) or null for the first row.
Status unfilter(uint8_t type, uint8_t* cur, const uint8_t* prev, size_t n, uint32_t bpp);

enum class Strategy { None, Sub, Entropy, Bigrams };
inline constexpr Strategy kStrategies[] = {Strategy::None, Strategy::Sub, Strategy::Entropy, Strategy::Bigrams};

// Rows [y0, y1) of the packed image filtered with one strategy into `out`
// (a filter byte and `stride` bytes per row). Each row needs only its own and
// the previous packed row, so ranges can be filtered on different threads.
void filter_rows(const uint8_t* rows, size_t stride, uint32_t y0, uint32_t y1, uint32_t bpp, Strategy s, uint8_t* out);

// Bytes of filtered rows that one task of the trials handles.
inline constexpr size_t kSegmentBytes = 1 << 20;

inline uint32_t rows_per_segment(size_t stride) { return uint32_t(std::max<size_t>(1, kSegmentBytes / (stride + 1))); }

// The whole image filtered, segment k (rows_per_segment rows) with plan[k],
// or every segment with plan[0] when the plan holds one strategy; segments on
// the worker pool.
Bytes filter_image(std::span<const uint8_t> rows, size_t stride, uint32_t height, uint32_t bpp,
                   const std::vector<Strategy>& plan);

}  // namespace qm::png_optimize
