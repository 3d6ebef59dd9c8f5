// WebP through libwebp: a still image in its own layout (RGB or RGBA); of an
// animation, the first frame composed on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// Lets the unique_ptr release the decoder on every return path of first_frame, the early failures
// included.
struct AnimFree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The decoder composes frames on the full canvas, so a first frame smaller than the canvas still
// yields a canvas-sized image, in RGBA whether or not the file has alpha.
Result<Image> first_frame(Bytes file, const WebPBitstreamFeatures& features) {
    WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    // Fills in the defaults, so it must run before the fields below are set; it returns zero when
    // the library's ABI does not match the headers.
    if (!WebPAnimDecoderOptionsInit(&options)) return fail("WebP: cannot create a decoder");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The canvas size comes from the header: checked before the decoder allocates it.
    QM_CHECK(check_decoded_size(uint32_t(features.width), uint32_t(features.height), 4 * 2));
    std::unique_ptr<WebPAnimDecoder, AnimFree> dec(WebPAnimDecoderNew(&data, &options));
    if (!dec) return fail("WebP: invalid animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return fail("WebP: invalid animation");
    QM_TRY(Image image, Image::allocate(info.canvas_width, info.canvas_height, Layout::Rgba8));
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp)) return fail("WebP: cannot decode the first frame");
    // The frame buffer belongs to the decoder and goes with it, so the pixels are copied out
    // before returning.
    std::memcpy(image.pixels.data(), frame, image.pixels.size());
    return image;
}

}  // namespace

Result<Image> decode_webp(Bytes file) {
    // The RIFF header names the file's size.
    if (file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "WEBP", 4) == 0 &&
        file.size() - 8 < le32(file.data() + 4)) {
        // With 992 in the header, a file of 1000 bytes passes and one of 999 stops here; bytes
        // past the named size are tolerated.
        return fail("WebP: truncated file");
    }
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return fail("WebP: truncated file");
    if (status != VP8_STATUS_OK) return fail("WebP: invalid file (status " + std::to_string(int(status)) + ")");
    // Rejected while still signed: the casts to uint32_t below would turn a negative size into a
    // huge one.
    if (features.width <= 0 || features.height <= 0) return fail("WebP: invalid image size");
    if (features.has_animation) return first_frame(file, features);
    const bool alpha = features.has_alpha != 0;
    QM_TRY(Image image, Image::allocate(uint32_t(features.width), uint32_t(features.height),
                                        alpha ? Layout::Rgba8 : Layout::Rgb8));
    const int stride = int(image.row_bytes());
    // libwebp writes straight into the image's buffer, bounded by the size and stride given, and
    // returns null on failure.
    uint8_t* ok = alpha ? WebPDecodeRGBAInto(file.data(), file.size(), image.pixels.data(), image.pixels.size(), stride)
                        : WebPDecodeRGBInto(file.data(), file.size(), image.pixels.data(), image.pixels.size(), stride);
    if (!ok) return fail("WebP: cannot decode the image");
    return image;
}

}  // namespace qm::image
