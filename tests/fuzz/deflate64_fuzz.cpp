// libFuzzer target: our Deflate64 decoder over arbitrary bytes, beside the
// tests' reference decoder (one bit at a time, no tables): the same bytes, or
// both refuse. Where zlib's raw inflater decodes the input and the reference
// read no length code 285 and no distance code 30 or 31 (the codes by which
// Deflate64 differs from deflate), the output must be zlib's as well. The
// input is handed over, and the output read, in pieces whose sizes follow
// from the input's size. Seeds: streams 7zz wrote (small files as Deflate64
// ZIP entries) and hand-made streams at the format's edges.
#include <cstdint>
#include <cstdlib>

#include "deflate64_reference.hpp"

using qmtest::Inflated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    // A few bytes can ask for gigabytes: each decoder stops at this much (past
    // two moves of our decoder's history).
    constexpr size_t kLimit = size_t(1) << 20;
    static qm::decompress::Arena arena;  // as the ZIP reader keeps one across entries
    Inflated ours = qmtest::our_inflate(in, arena, 1 + size % 37, 1 + size % 65599, kLimit);
    Inflated reference = qmtest::reference_inflate(in, true, kLimit);
    if (reference.end == Inflated::End::Limit && ours.end == Inflated::End::Failed) {
        // Ours decodes ahead of what it hands out, so it may meet a fault
        // past the limit before handing out the bytes before it.
        if (reference.out.compare(0, ours.out.size(), ours.out) != 0) std::abort();
    } else if (!(ours == reference)) {
        std::abort();
    }
    if (!reference.wide_codes) {
        Inflated zlib = qmtest::zlib_inflate(in, kLimit);
        if (zlib.end != Inflated::End::Failed && !(zlib == reference)) std::abort();
    }
    return 0;
}
