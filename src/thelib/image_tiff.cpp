// TIFF through libtiff: the first image of the file as 8-bit RGBA (libtiff's
// RGBA reader handles every photometric interpretation and sample layout).
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>

#include "thelib/image_decoders.hpp"

namespace qm::image {

namespace {

// The client handle passed to the callbacks below: the input bytes, the read position and the
// first error reported. It must outlive the TIFF handle that points to it.
struct MemoryFile {
    Bytes bytes;
    uint64_t pos = 0;
    std::string error;
};

// Reads what is left when less than `size` remains, and returns 0 at or past the end, so a
// truncated file shows up as a short read.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0 || f->pos >= f->bytes.size()) return 0;
    uint64_t n = std::min<uint64_t>(uint64_t(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return tmsize_t(n);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    // `off` is unsigned, so a backward seek arrives as a huge number and the sum wraps to the
    // right place: position 100 with an offset of -20 gives 80. Positions past the end are
    // accepted; mem_read then returns 0.
    f->pos = base + off;
    return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 says that mapping is unavailable, so libtiff reads through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

// Keeps only the first message, cut to 511 characters, since later ones tend to be consequences of
// it. The nonzero return tells libtiff that the error is handled, so its global handler stays
// silent.
int keep_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
    }
    return 1;
}
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

Result<Image> decode_tiff(Bytes file) {
    // Declared before `options` and `tif`, so it is destroyed after them and the callbacks still
    // find it while the file is being closed.
    MemoryFile mem{file, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return fail("TIFF: cannot create a decoder");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // No single allocation of libtiff's own beyond the decoding limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxDecodedBytes));
    // Prefers libtiff's own message to the general one given here.
    auto failure = [&](const char* what) { return fail("TIFF: " + (mem.error.empty() ? std::string(what) : mem.error)); };
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("image", "rm", &mem, mem_read, mem_write, mem_seek, mem_close,
                                                           mem_size, mem_map, mem_unmap, options.get()));
    if (!tif) return failure("not a TIFF file");
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return failure("missing image size");
    }
    if (width == 0 || height == 0) return fail("TIFF: invalid image size");
    QM_TRY(Image image, Image::allocate(width, height, Layout::Rgba8));
    auto* raster = reinterpret_cast<uint32_t*>(image.pixels.data());
    // Top-left orientation puts the first row at the top, where libtiff's plain reader would start
    // from the bottom. The final 1 stops at the first error, so a damaged file fails instead of
    // giving a partly filled image.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 1)) {
        return failure("cannot read the image");
    }
    // Each raster word is ABGR: on a little-endian machine its bytes are R, G, B, A already.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    return image;
}

}  // namespace qm::image
