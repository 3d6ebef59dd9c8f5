// thelib/image: decoders, resizing, the PNG optimiser, SVG, tracing, background
// removal, font names. May include thelib/base, thelib/process and thelib/fs.
//
// Raster images in memory: loading the fourteen supported formats (the
// extension names the decoder; the content is never sniffed; "jpg" and "tif"
// name JPEG and TIFF too) and saving as PNG.
//
// Limits: an image whose decoded pixels need more than 512 MiB is refused from
// its header's numbers, before any pixel buffer exists. A buffer that cannot be
// allocated, a size that overflows and a decoder's failure are all answered as
// errors. Everything here is safe to call from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::image {

inline constexpr uint64_t kMaxDecodedBytes = 512ull << 20;

// The decoding limit in force: kMaxDecodedBytes, unless a test or fuzz target
// has lowered it (large images make sanitizer builds slow).
uint64_t decoding_limit();
void set_decoding_limit_for_tests(uint64_t bytes);

// The pixel layouts the decoders deliver. Samples are stored row by row
// without padding; 16-bit and floating-point samples in host byte order.
enum class Layout { Grey8, GreyAlpha8, Rgb8, Rgba8, Grey16, GreyAlpha16, Rgb16, Rgba16, RgbF32, RgbaF32 };

uint32_t channels_of(Layout layout);
uint32_t bytes_per_sample(Layout layout);  // 1, 2 or 4
inline uint32_t bytes_per_pixel(Layout layout) { return channels_of(layout) * bytes_per_sample(layout); }
bool has_alpha(Layout layout);

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    Layout layout = Layout::Rgba8;
    std::vector<uint8_t> pixels;  // width * height * bytes_per_pixel(layout)

    size_t row_bytes() const { return size_t(width) * bytes_per_pixel(layout); }

    // A zeroed image; refused beyond kMaxDecodedBytes or when memory is short.
    static Result<Image> allocate(uint32_t width, uint32_t height, Layout layout);
};

// "Image too large: ..." when width x height x bytes_per_pixel passes decoding_limit().
Status check_decoded_size(uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

// The extensions of the format table, lower case ("png", "jpeg", "jpg", ...).
const std::vector<std::string>& supported_extensions();

// Loads a file: "File does not exist: <path>", "Path is not a file: <path>",
// "Unsupported image format: <ext as written>", else the decoder's error.
Result<Image> load_image(const std::string& path);

// Decodes bytes with the decoder of a lower-case extension of the table.
Result<Image> decode_image(std::span<const uint8_t> bytes, const std::string& ext);

// Writes the image as PNG to `path` with its extension replaced by "png" (a
// name without one gets ".png"), creating missing folders; an existing file is
// replaced through a temporary file. Answers the path written. Floating-point
// images are written as 16-bit, their samples clamped to 0..1.
Result<std::string> save_image_with_png(const Image& image, const std::string& path);

// The PNG file bytes of an image (spng, default settings).
Result<std::string> encode_png(const Image& image);

// Any layout as 8-bit RGBA: 16-bit samples keep their high byte (rounded),
// floats are clamped to 0..1 and scaled; a missing alpha is opaque.
Result<Image> to_rgba8(const Image& image);

// The path with its file name's extension replaced by "png".
std::string png_path_for(const std::string& path);

}  // namespace qm::image
