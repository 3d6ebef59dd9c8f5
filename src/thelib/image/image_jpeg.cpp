// JPEG through libjpeg-turbo's TurboJPEG interface: grey stays grey, colour
// becomes 8-bit RGB (CMYK and YCCK files included).
#include <turbojpeg.h>

#include <memory>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Whether the marker segments and the entropy-coded data after each
// start-of-scan run to the end-of-image mark inside the file.
bool reaches_end_mark(Bytes file) {
    size_t at = 2;  // after the start-of-image mark
    while (at + 2 <= file.size()) {
        if (file[at] != 0xFF) return true;  // not a marker: corrupt, not cut short
        const uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (file.size() - at < 4) return false;
        at += 2 + be16(&file[at + 2]);
        if (marker == 0xDA) {  // scan data: up to the next marker that is not a stuffed byte or a restart
            while (at + 1 < file.size() && !(file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] < 0xD0 || file[at + 1] > 0xD7))) ++at;
        }
    }
    return false;
}

Error tj_error(void* handle, Bytes file) {
    if (!reaches_end_mark(file)) return fail("JPEG: truncated file");
    return fail(std::string("JPEG: ") + tjGetErrorStr2(handle));
}

}  // namespace

Result<Image> decode_jpeg(Bytes file) {
    std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    if (!tj) return fail("JPEG: cannot create a decoder");
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), file.data(), file.size(), &width, &height, &subsamp, &colorspace) != 0) {
        return tj_error(tj.get(), file);
    }
    if (width <= 0 || height <= 0) return fail("JPEG: invalid image size");
    const bool grey = colorspace == TJCS_GRAY;
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // Limits a progressive file's scans, which could otherwise make decoding
    // of a small file take very long.
    const int flags = TJFLAG_LIMITSCANS;
    if (cmyk) {
        QM_CHECK(check_decoded_size(uint32_t(width), uint32_t(height), 4 + 3));
        std::vector<uint8_t> ink(size_t(width) * height * 4);
        if (tjDecompress2(tj.get(), file.data(), file.size(), ink.data(), width, 0, height, TJPF_CMYK, flags) != 0) {
            return tj_error(tj.get(), file);
        }
        QM_TRY(Image image, Image::allocate(uint32_t(width), uint32_t(height), Layout::Rgb8));
        // Such files store inverted inks (Adobe's convention): each colour is
        // its ink value times the black value.
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
            const uint8_t* p = &ink[i * 4];
            for (int c = 0; c < 3; ++c) image.pixels[i * 3 + c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        }
        return image;
    }
    QM_TRY(Image image, Image::allocate(uint32_t(width), uint32_t(height), grey ? Layout::Grey8 : Layout::Rgb8));
    if (tjDecompress2(tj.get(), file.data(), file.size(), image.pixels.data(), width, 0, height,
                      grey ? TJPF_GRAY : TJPF_RGB, flags) != 0) {
        return tj_error(tj.get(), file);
    }
    return image;
}

}  // namespace qm::image
