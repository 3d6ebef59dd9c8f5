// PNG through libspng: decoding in the file's own layout (palettes expanded,
// a tRNS colour key turned into alpha) and encoding with default settings.
#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// Lets SpngCtx free its context on every return path, early errors included.
struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

Error spng_error(int code) { return fail(std::string("PNG: ") + spng_strerror(code)); }

// What is wrong with the file's chunk sequence, when libspng has refused it:
// libspng's texts do not say which chunk's checksum failed or that the image
// data is missing. Ancillary chunks' checksums are not checked (libspng
// drops such chunks).
std::optional<std::string> chunk_fault(Bytes file) {
    // The walk starts after the 8-byte signature.
    size_t at = 8;
    bool image_data = false;
    while (at < file.size()) {
        // A chunk has 12 bytes around its data: length, type and checksum, four each. The first
        // test keeps both the length read and the subtraction in range; with 20 bytes left, a
        // length of 8 still fits and 9 is reported as truncated.
        if (file.size() - at < 12 || be32(&file[at]) > file.size() - at - 12) return "PNG: truncated file";
        const uint32_t length = be32(&file[at]);
        const uint8_t* type = &file[at + 4];
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // Bit 0x20 is the lower-case bit of a letter: 'I' (0x49) in IHDR lacks it, so the chunk is
        // critical, while 't' (0x74) in tRNS has it.
        const bool critical = (type[0] & 0x20) == 0;
        // The checksum covers type and data but not the length field, and is stored right behind
        // the data.
        if (critical && be32(type + 4 + length) != uint32_t(crc32(crc32(0, nullptr, 0), type, 4 + length))) {
            return "PNG: checksum mismatch in the " + name + " chunk" + (name == "IHDR" ? " (the header)" : "");
        }
        if (name == "IDAT") image_data = true;
        // An empty result means the walk found nothing to name, and the caller falls back on
        // libspng's own message.
        if (name == "IEND") return image_data ? std::nullopt : std::optional<std::string>("PNG: no image data (no IDAT chunk)");
        at += 12 + length;
    }
    return "PNG: truncated file";
}

// Caps on what a file's chunks may make libspng hold beside the pixels.
constexpr size_t kChunkSizeLimit = 64u << 20;
constexpr size_t kChunkCacheLimit = 128u << 20;

// Both fields must describe the same pixel: libspng writes in `fmt` and the image is read back as
// `layout`.
struct Choice {
    int fmt;
    Layout layout;
};

// A tRNS chunk adds an alpha channel to grey, truecolour and indexed images. SPNG_FMT_PNG keeps
// the file's channels and depth, with 16-bit samples in host byte order; it serves the 16-bit grey
// and RGB cases because libspng has no dedicated formats for them. Grey of 1, 2 or 4 bits is
// expanded to 8 by SPNG_FMT_G8 or SPNG_FMT_GA8.
Choice choose(const spng_ihdr& ihdr, bool has_trns) {
    const bool sixteen = ihdr.bit_depth == 16;
    switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            if (sixteen) return has_trns ? Choice{SPNG_FMT_GA16, Layout::GreyAlpha16} : Choice{SPNG_FMT_PNG, Layout::Grey16};
            return has_trns ? Choice{SPNG_FMT_GA8, Layout::GreyAlpha8} : Choice{SPNG_FMT_G8, Layout::Grey8};
        case SPNG_COLOR_TYPE_TRUECOLOR:
            if (sixteen) return has_trns ? Choice{SPNG_FMT_RGBA16, Layout::Rgba16} : Choice{SPNG_FMT_PNG, Layout::Rgb16};
            return has_trns ? Choice{SPNG_FMT_RGBA8, Layout::Rgba8} : Choice{SPNG_FMT_RGB8, Layout::Rgb8};
        case SPNG_COLOR_TYPE_INDEXED:
            return has_trns ? Choice{SPNG_FMT_RGBA8, Layout::Rgba8} : Choice{SPNG_FMT_RGB8, Layout::Rgb8};
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:  // libspng's GA formats are for grey sources alone
            return Choice{SPNG_FMT_PNG, sixteen ? Layout::GreyAlpha16 : Layout::GreyAlpha8};
        default:
            return sixteen ? Choice{SPNG_FMT_RGBA16, Layout::Rgba16} : Choice{SPNG_FMT_RGBA8, Layout::Rgba8};
    }
}

// Floating-point samples have no PNG form: clamped to 0..1 as 16-bit.
Image floats_to_16(const Image& image, Image out) {
    // The count comes from `out`, so the caller must allocate it with the same size and channel
    // count as `image`.
    const size_t samples = out.pixels.size() / 2;
    const float* src = reinterpret_cast<const float*>(image.pixels.data());
    for (size_t i = 0; i < samples; ++i) {
        float f = src[i];
        // The negated comparison also sends NaN to 0, which a plain f <= 0 would let through to
        // the cast. Adding a half rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
        uint16_t v = !(f > 0.0f) ? 0 : f >= 1.0f ? 65535 : static_cast<uint16_t>(f * 65535.0f + 0.5f);
        std::memcpy(&out.pixels[i * 2], &v, 2);
    }
    return out;
}

}  // namespace

// The header and tRNS are read first because they decide the output format; the image is then
// allocated and libspng decodes straight into its pixels.
Result<Image> decode_png(Bytes file) {
    SpngCtx ctx(spng_ctx_new(0));
    if (!ctx) return fail("PNG: cannot create a decoder");
    spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
    // A bad checksum in a critical chunk fails the decode; an ancillary chunk with one is dropped
    // and decoding goes on.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    auto refused = [&](int code) -> Error {
        // Without a PNG signature there is no chunk sequence to walk, so libspng's message is used
        // as it is.
        if (code != SPNG_ESIGNATURE) {
            if (auto fault = chunk_fault(file)) return fail(*fault);
        }
        return spng_error(code);
    };
    if (int e = spng_set_png_buffer(ctx.get(), file.data(), file.size())) return spng_error(e);
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return refused(e);
    spng_trns trns{};
    const int trns_read = spng_get_trns(ctx.get(), &trns);
    // SPNG_ECHUNKAVAIL only says that the file has no tRNS chunk; other codes are real failures.
    if (trns_read != 0 && trns_read != SPNG_ECHUNKAVAIL) return refused(trns_read);
    Choice choice = choose(ihdr, trns_read == 0);
    QM_TRY(Image image, Image::allocate(ihdr.width, ihdr.height, choice.layout));
    size_t expected = 0;
    if (int e = spng_decoded_image_size(ctx.get(), choice.fmt, &expected)) return refused(e);
    // Catches a `fmt` and `layout` that disagree about the pixel size before libspng writes into
    // the buffer.
    if (expected != image.pixels.size()) return fail("PNG: unexpected decoded size");
    // SPNG_DECODE_TRNS makes libspng apply the tRNS chunk; without the flag the added alpha would
    // be opaque throughout.
    if (int e = spng_decode_image(ctx.get(), image.pixels.data(), image.pixels.size(), choice.fmt, SPNG_DECODE_TRNS)) {
        return refused(e);
    }
    return image;
}

Result<std::string> encode_png(const Image& source) {
    const Image* image = &source;
    // Declared outside the branch because `image` may point to it until encoding is done.
    Image widened;
    if (source.layout == Layout::RgbF32 || source.layout == Layout::RgbaF32) {
        Layout to = source.layout == Layout::RgbF32 ? Layout::Rgb16 : Layout::Rgba16;
        QM_TRY(Image blank, Image::allocate(source.width, source.height, to));
        widened = floats_to_16(source, std::move(blank));
        image = &widened;
    }
    SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail("PNG: cannot create an encoder");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = image->width;
    ihdr.height = image->height;
    // Gives 8 or 16, as float layouts have been replaced by 16-bit ones above.
    ihdr.bit_depth = static_cast<uint8_t>(bytes_per_sample(image->layout) * 8);
    switch (channels_of(image->layout)) {
        case 1: ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE; break;
        case 2: ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA; break;
        case 3: ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR; break;
        default: ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA; break;
    }
    if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return spng_error(e);
    // SPNG_FMT_PNG says the pixels already match the header just set, 16-bit samples being in host
    // order. Finalizing writes the end chunk, which must be done before the buffer can be fetched.
    if (int e = spng_encode_image(ctx.get(), image->pixels.data(), image->pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE)) {
        return spng_error(e);
    }
    size_t size = 0;
    int error = 0;
    // Ownership of the buffer passes to this function, so it is copied into the string and then
    // released with free.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!buffer) return spng_error(error);
    std::string out(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace qm::image
