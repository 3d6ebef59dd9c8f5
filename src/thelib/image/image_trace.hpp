// Tracing raster images into SVG text, and the file conversion around it.
//
// The tracer groups pixels into shapes (by colour, or black ink on nothing),
// walks each shape's outlines along pixel edges and fits them with cubic
// Bezier curves; the settings below are fixed. Shapes are stacked: each is
// drawn whole over the ones before it. Work is bounded by the image: callers
// give images of at most 1024 x 1024 pixels (file_image_to_svg scales larger
// ones down first). Patches are found in bands of rows, region outlines
// walked and shapes fitted on oneTBB's pool; no state is kept.
#pragma once

#include <cstdint>
#include <string>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"

namespace qm::svg {

struct TraceSettings {
    bool colourful = true;          // colour shapes; else black ink (red below 128) alone
    uint32_t speckle = 4;           // patches of fewer than speckle^2 pixels are dropped
    uint32_t colour_precision = 6;  // high bits of each channel that group colours
    uint32_t gradient_step = 16;    // colour difference between stacked layers
    double corner_threshold = 60;   // degrees; a sharper turn stays a corner
    double segment_length = 4.0;    // pixels; smoothing subdivides longer segments
    uint32_t iterations = 10;       // at most this many subdivision rounds
    double splice_threshold = 45;   // degrees; a turn of more than this splits a curve
};

struct TracedSvg {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string svg;
};

// A path coordinate: two decimals, rounded to the nearest (ties to even),
// trailing zeros and point removed ("12.5", "3", "-0").
std::string path_number(double v);

// Any image, converted to 8-bit RGBA first (an Rgba8 image is traced as it
// is). Fails with "Failed to convert image to svg: " and the tracer's message.
Result<TracedSvg> image_to_svg(const image::Image& image, bool colourful);

// The tracer with explicit settings (the benchmark's and tests' seam).
Result<TracedSvg> trace_rgba(const image::Image& rgba, const TraceSettings& settings);

}  // namespace qm::svg

namespace qm::image {

inline constexpr uint32_t kTraceLongestSide = 1024;

// Loads `input` with load_image, scales it down to kTraceLongestSide on its
// longer side when larger (Lanczos-3, read in its decoded layout, so any
// image the loader accepts is traced), traces it and writes the SVG text to
// `output` (whatever its extension), creating missing folders and replacing
// an existing file. Answers `output`.
Result<std::string> file_image_to_svg(const std::string& input, const std::string& output, bool colourful);

}  // namespace qm::image
