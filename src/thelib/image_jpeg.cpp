// JPEG through libjpeg-turbo's TurboJPEG interface: grey stays grey, colour
// becomes 8-bit RGB (CMYK and YCCK files included).
#include <turbojpeg.h>

#include <memory>

#include "thelib/image_decoders.hpp"

namespace qm::image {

namespace {

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Error tj_error(void* handle) { return fail(std::string("JPEG: ") + tjGetErrorStr2(handle)); }

}  // namespace

Result<Image> decode_jpeg(Bytes file) {
    std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    if (!tj) return fail("JPEG: cannot create a decoder");
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), file.data(), file.size(), &width, &height, &subsamp, &colorspace) != 0) {
        return tj_error(tj.get());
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
            return tj_error(tj.get());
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
        return tj_error(tj.get());
    }
    return image;
}

}  // namespace qm::image
