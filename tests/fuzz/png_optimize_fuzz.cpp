// libFuzzer target: the lossless PNG optimiser over arbitrary files. Whatever
// it accepts must come out as a PNG with the same pixels: when libspng also
// decodes the input, the output is decoded by it as well and compared as
// 16-bit RGBA (colour keys applied).
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "thelib/image/png_optimize.hpp"

namespace {

std::optional<std::vector<uint8_t>> pixels(const void* png, size_t size) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return std::nullopt;
    spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_image_limits(ctx, 4096, 4096);
    spng_set_chunk_limits(ctx, 1 << 20, 1 << 22);
    spng_set_png_buffer(ctx, png, size);
    std::optional<std::vector<uint8_t>> out;
    size_t bytes = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA16, &bytes) == 0 && bytes <= (size_t(64) << 20)) {
        std::vector<uint8_t> px(bytes);
        if (spng_decode_image(ctx, px.data(), bytes, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS) == 0) out = std::move(px);
    }
    spng_ctx_free(ctx);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto optimised = qm::png_optimize::optimize_bytes({data, size});
    if (!optimised) return 0;
    auto before = pixels(data, size);
    if (!before) return 0;
    auto after = pixels(optimised->data(), optimised->size());
    if (!after || *after != *before) {
        std::fprintf(stderr, "the optimised file's pixels differ from the input's\n");
        std::abort();
    }
    return 0;
}
