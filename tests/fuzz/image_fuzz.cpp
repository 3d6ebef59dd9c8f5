// libFuzzer target: one decoder of the image loader's table over arbitrary
// bytes; built once per format, QM_FUZZ_IMAGE_FORMAT naming the extension.
// Every failure must be an answered error, and a decoded image must hold
// exactly the bytes its size and layout call for. The decoding limit is
// lowered to 16 MiB: the same checks, without runs spent filling large
// buffers under the sanitizers. Small images are also converted to RGBA.
#include <cstdint>
#include <cstdlib>

#include "thelib/image/image.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qm::image::set_decoding_limit_for_tests(16u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = qm::image::decode_image({data, size}, QM_FUZZ_IMAGE_FORMAT);
    if (!image.ok()) return 0;
    if (image->width == 0 || image->height == 0 ||
        image->pixels.size() != size_t(image->width) * image->height * qm::image::bytes_per_pixel(image->layout)) {
        std::abort();
    }
    if (size_t(image->width) * image->height <= (1u << 20)) (void)qm::image::to_rgba8(*image);
    return 0;
}
