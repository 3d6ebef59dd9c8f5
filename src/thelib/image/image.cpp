/*
 * Loads, converts and saves images. load_image checks the path and its extension before reading,
 * and decode_image then picks the decoder from a fixed table and turns its exceptions into
 * failures. Image::allocate tests the pixel size against a process-wide limit before it takes
 * memory. to_rgba8 builds on it to bring the other layouts to 8-bit RGBA, and saving encodes in
 * memory before the target is written.
 */
#include "thelib/image/image.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/fs/file_path.hpp"
#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

struct DecoderEntry {
    const char* ext;
    Result<Image> (*decode)(Bytes);
};

// The extension alone names the decoder; "jpg" and "tif" are the other
// common names of JPEG and TIFF files.
constexpr DecoderEntry kDecoders[] = {
    {"bmp", decode_bmp},   {"dds", decode_dds},   {"gif", decode_gif},     {"hdr", decode_hdr},
    {"ico", decode_ico},   {"exr", decode_exr},   {"png", decode_png},     {"pnm", decode_pnm},
    {"qoi", decode_qoi},   {"tga", decode_tga},   {"jpeg", decode_jpeg},   {"jpg", decode_jpeg},
    {"tiff", decode_tiff}, {"tif", decode_tiff},  {"webp", decode_webp},   {"farbfeld", decode_farbfeld},
};

// The comparison is exact, so callers must lower the extension first. Null means that no decoder
// handles it.
const DecoderEntry* decoder_for(const std::string& lower_ext) {
    for (const auto& entry : kDecoders) {
        if (lower_ext == entry.ext) return &entry;
    }
    return nullptr;
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

uint32_t channels_of(Layout layout) {
    switch (layout) {
        case Layout::Grey8: case Layout::Grey16: return 1;
        case Layout::GreyAlpha8: case Layout::GreyAlpha16: return 2;
        case Layout::Rgb8: case Layout::Rgb16: case Layout::RgbF32: return 3;
        case Layout::Rgba8: case Layout::Rgba16: case Layout::RgbaF32: return 4;
    }
    return 4;
}

uint32_t bytes_per_sample(Layout layout) {
    switch (layout) {
        case Layout::Grey8: case Layout::GreyAlpha8: case Layout::Rgb8: case Layout::Rgba8: return 1;
        case Layout::Grey16: case Layout::GreyAlpha16: case Layout::Rgb16: case Layout::Rgba16: return 2;
        case Layout::RgbF32: case Layout::RgbaF32: return 4;
    }
    return 1;
}

// Alpha comes with the even counts, grey plus alpha (2) and RGBA (4); 1 and 3 have none.
bool has_alpha(Layout layout) { return channels_of(layout) % 2 == 0; }

namespace {
// Atomic because decoding threads may read it while it is set. Relaxed order is enough, as no
// other data depends on it.
std::atomic<uint64_t> limit{kMaxDecodedBytes};
}  // namespace

uint64_t decoding_limit() { return limit.load(std::memory_order_relaxed); }
void set_decoding_limit_for_tests(uint64_t bytes) { limit.store(bytes, std::memory_order_relaxed); }

Status check_decoded_size(uint32_t width, uint32_t height, uint32_t bytes_per_pixel) {
    uint64_t pixels = uint64_t(width) * height;  // two 32-bit factors: no overflow
    // Dividing the limit avoids a product that could overflow, and the zero test comes first to
    // protect the division. With a limit of 1000 bytes and 3 per pixel, 333 pixels pass and 334
    // fail.
    if (bytes_per_pixel == 0 || pixels > decoding_limit() / bytes_per_pixel) {
        return fail(fmt::format("Image too large: {} x {} pixels need more than the {} MiB decoding limit", width,
                                height, decoding_limit() >> 20));
    }
    return {};
}

// The pixels start out as zero. Checking the size first also bounds the product used for the
// allocation.
Result<Image> Image::allocate(uint32_t width, uint32_t height, Layout layout) {
    QM_CHECK(check_decoded_size(width, height, bytes_per_pixel(layout)));
    Image image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    // Memory can run out even below the limit; that becomes a failure instead of an exception.
    try {
        image.pixels.assign(size_t(width) * height * bytes_per_pixel(layout), 0);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("Out of memory for a {} x {} image", width, height));
    }
    return image;
}

const std::vector<std::string>& supported_extensions() {
    static const std::vector<std::string> exts = [] {
        std::vector<std::string> out;
        for (const auto& entry : kDecoders) out.emplace_back(entry.ext);
        return out;
    }();
    return exts;
}

// ext must be lower case and without its dot; load_image prepares it that way.
Result<Image> decode_image(std::span<const uint8_t> bytes, const std::string& ext) {
    const DecoderEntry* entry = decoder_for(ext);
    if (!entry) return fail("Unsupported image format: " + ext);
    // bad_alloc is caught first because it derives from std::exception and would otherwise be
    // reported with its own terse text.
    try {
        return entry->decode(bytes);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while decoding the image");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<Image> load_image(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("File does not exist: " + path);
    if (!S_ISREG(st.st_mode)) return fail("Path is not a file: " + path);
    std::string ext = file_path::split_file_path(path).ext;
    // Tested before the read, so an unsupported file costs no I/O. The message shows the extension
    // as the user wrote it.
    if (!decoder_for(ascii_lower(ext))) return fail("Unsupported image format: " + ext);
    QM_TRY(std::string bytes, read_whole_file(path, kImageFile));
    return decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ascii_lower(ext));
}

// Only the last extension is replaced: "a/b.tar.jpg" gives "a/b.tar.png". In "a.d/b" the dot
// belongs to the folder, so the result is "a.d/b.png".
std::string png_path_for(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A dot that starts the name (".bashrc") or none at all: no extension.
    if (dot == std::string::npos || dot <= name_start) return path + ".png";
    return path.substr(0, dot + 1) + "png";
}

// Encoding finishes before the write begins, so a failed encoding leaves an existing target as it
// was. The returned text can differ from the path on disk if that is not valid UTF-8.
Result<std::string> save_image_with_png(const Image& image, const std::string& path) {
    std::string target = png_path_for(path);
    QM_CHECK(file_path::make_parent_dirs(target));
    QM_TRY(std::string bytes, encode_png(image));
    QM_CHECK(write_file_atomic(target, bytes));
    return utf8_lossy(target);
}

namespace {

template <class Sample>
Sample sample_at(const uint8_t* p) {
    Sample s;
    // Samples lie in a byte buffer, and copying reads them without alignment or aliasing trouble,
    // in the machine's byte order.
    std::memcpy(&s, p, sizeof s);
    return s;
}

uint8_t to8(const uint8_t* p, uint32_t bytes) {
    if (bytes == 1) return *p;
    // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
    if (bytes == 2) return static_cast<uint8_t>((uint32_t(sample_at<uint16_t>(p)) * 255 + 32767) / 65535);
    float f = sample_at<float>(p);
    if (!(f > 0.0f)) return 0;  // NaN too
    // Brighter values are clipped, not scaled down; below that, 0.5 becomes 127.5 and rounds to
    // 128.
    if (f >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(f * 255.0f));
}

}  // namespace

// An image already in this layout is returned as a copy.
Result<Image> to_rgba8(const Image& image) {
    if (image.layout == Layout::Rgba8) return image;
    QM_TRY(Image out, Image::allocate(image.width, image.height, Layout::Rgba8));
    const uint32_t channels = channels_of(image.layout);
    const uint32_t sample = bytes_per_sample(image.layout);
    const size_t count = size_t(image.width) * image.height;
    const uint8_t* src = image.pixels.data();
    uint8_t* dst = out.pixels.data();
    // The source step follows the layout: Rgb16 advances 3 x 2 = 6 bytes per pixel, while the
    // output advances 4.
    for (size_t i = 0; i < count; ++i, src += channels * sample, dst += 4) {
        if (channels <= 2) {
            // A grey sample is repeated in red, green and blue.
            dst[0] = dst[1] = dst[2] = to8(src, sample);
        } else {
            for (int c = 0; c < 3; ++c) dst[c] = to8(src + c * sample, sample);
        }
        // Alpha is the last channel of a pixel; layouts without it become fully opaque.
        dst[3] = has_alpha(image.layout) ? to8(src + (channels - 1) * sample, sample) : 255;
    }
    return out;
}

}  // namespace qm::image
