// The PNG optimiser's decoder: a parsed file's image data inflated, unfiltered
// and de-interlaced into RGBA pixels (8-bit samples, or 16-bit for a 16-bit
// input), the colour key and palette applied. It checks more than the
// loader's decoder (image_png, libspng) needs to: the image data must hold the
// whole image (data past it is ignored, as is the Adler-32 checksum), and the
// pixels' size is checked against the decoding limit before allocation.
#pragma once

#include <vector>

#include "thelib/base/result.hpp"
#include "thelib/image/png_chunks.hpp"
#include "thelib/image/png_pixels.hpp"

namespace qm::png_optimize {

// The input's PLTE entries with their tRNS alpha (255 past its end).
template <class P>
std::vector<P> palette_of(const Parsed& in);

// P is uint32_t (8-bit samples) or uint64_t (16-bit samples).
template <class P>
Result<Pixels<P>> decode(const Parsed& in);

}  // namespace qm::png_optimize
