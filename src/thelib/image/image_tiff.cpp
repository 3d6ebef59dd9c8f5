// TIFF through libtiff: the first image of the file as 8-bit RGBA (libtiff's
// RGBA reader handles every photometric interpretation and sample layout).
// Colours come out unpremultiplied: libtiff's reader multiplies unassociated
// alpha into the colours, which its conversion table is made not to do, and
// associated alpha is divided out afterwards.
#include <fmt/format.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

struct MemoryFile {
    Bytes bytes;
    uint64_t pos = 0;
    std::string error;
    bool past_end = false;  // a read asked for bytes beyond the end, or a strip's data ended early
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0) return 0;
    if (f->pos >= f->bytes.size() || uint64_t(size) > f->bytes.size() - f->pos) f->past_end = true;
    if (f->pos >= f->bytes.size()) return 0;
    uint64_t n = std::min<uint64_t>(uint64_t(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return tmsize_t(n);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
    }
    return 1;
}
// Warnings are passed over, but for the fax decoders' end of data in the
// middle of a strip: libtiff fills the rest with white.
int note_warning(TIFF*, void* user, const char*, const char* fmt, va_list) {
    if (std::strstr(fmt, "Premature EOF")) static_cast<MemoryFile*>(user)->past_end = true;
    return 1;
}

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct RgbaEnd {
    void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

// A file cut short: a strip or tile of the first image reaching past the
// end, or, for samples stored uncompressed, fewer bytes than the rows need.
Status check_data_size(TIFF* tif, uint32_t width, uint32_t height, uint64_t file_size) {
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (compression == COMPRESSION_NONE) {
        // width x height is at most 2^27 (checked before), a pixel at most 2^16 samples of 2^16 bits: no overflow.
        const uint64_t need = uint64_t(TIFFScanlineSize64(tif)) * height * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
        if (file_size < need) {
            return fail(fmt::format("TIFF: truncated file: {} bytes, where {} x {} stored pixels need at least {}",
                                    file_size, width, height, need));
        }
    }
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        if (bytes != 0 && (offset > file_size || bytes > file_size - offset)) return fail("TIFF: truncated file");
    }
    return {};
}

void unpremultiply(Image& image) {
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        uint8_t* p = &image.pixels[i];
        if (p[3] == 0 || p[3] == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
}

}  // namespace

Result<Image> decode_tiff(Bytes file) {
    MemoryFile mem{file, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return fail("TIFF: cannot create a decoder");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), note_warning, &mem);
    // No single allocation of libtiff's own beyond the decoding limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(decoding_limit()));
    auto failure = [&](const char* what) {
        if (mem.past_end) return fail("TIFF: truncated file");
        return fail("TIFF: " + (mem.error.empty() ? std::string(what) : mem.error));
    };
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("image", "rm", &mem, mem_read, mem_write, mem_seek, mem_close,
                                                           mem_size, mem_map, mem_unmap, options.get()));
    if (!tif) return failure("not a TIFF file");
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return failure("missing image size");
    }
    if (width == 0 || height == 0) return fail("TIFF: invalid image size");
    QM_CHECK(check_decoded_size(width, height, 4));
    QM_CHECK(check_data_size(tif.get(), width, height, file.size()));
    char message[1024] = {};
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(tif.get(), message) || !TIFFRGBAImageBegin(&rgba, tif.get(), 1, message)) {
        return fail(std::string("TIFF: ") + (mem.error.empty() ? message : mem.error.c_str()));
    }
    std::unique_ptr<TIFFRGBAImage, RgbaEnd> reader(&rgba);
    if (rgba.alpha == EXTRASAMPLE_UNASSALPHA && rgba.UaToAa) {
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t v = 0; v < 256; ++v) rgba.UaToAa[a * 256 + v] = uint8_t(v);
        }
    }
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    QM_TRY(Image image, Image::allocate(width, height, Layout::Rgba8));
    auto* raster = reinterpret_cast<uint32_t*>(image.pixels.data());
    if (!TIFFRGBAImageGet(&rgba, raster, width, height) || mem.past_end) return failure("cannot read the image");
    // Each raster word is ABGR: on a little-endian machine its bytes are R, G, B, A already.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (rgba.alpha == EXTRASAMPLE_ASSOCALPHA) unpremultiply(image);
    return image;
}

}  // namespace qm::image
