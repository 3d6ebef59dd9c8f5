// libFuzzer target: our bzip2 decoder against libbz2 over arbitrary bytes.
// Where libbz2 decodes the input, ours gives the same bytes; where libbz2
// refuses it, ours answers an error. The input and output are handed over in
// pieces whose sizes follow from the input's size.
#include <cstdint>
#include <cstdlib>

#include "bzip2_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    // A few hundred bytes can ask for hundreds of megabytes, which take
    // seconds in this build: such inputs are left out.
    constexpr size_t kMaxOutput = size_t(8) << 20;
    std::optional<std::string> expected = qmtest::libbz2_decode(in, kMaxOutput);
    if (expected && expected->size() > kMaxOutput) return 0;
    static qm::decompress::Arena arena;  // as the ZIP reader keeps one across entries
    qm::Result<std::string> got = qmtest::our_decode(in, arena, 1 + size % 13, 1 + size % 4099);
    if (got.ok() != expected.has_value()) std::abort();
    if (got.ok() && *got != *expected) std::abort();
    return 0;
}
