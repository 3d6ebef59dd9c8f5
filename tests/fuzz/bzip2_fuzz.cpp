// libFuzzer target: our bzip2 decoder against libbz2. Where libbz2 decodes
// the input, ours gives the same bytes; where libbz2 refuses it, ours answers
// an error. The input and output are handed over in pieces whose sizes follow
// from the input's size.
//
// An input whose first byte is below 0x80 is a stream. Any other describes a
// stream for the tests' writer (bzip2_writer.hpp), with the CRCs of the texts
// libbz2 reads from its blocks, so that blocks of any rows get past the CRC
// check (rows of several loops, a start at any row):
//   flags, start (3 bytes, big-endian), copies, the block's bytes
// flags: bit 0 the randomised form, bit 1 a second block (the same bytes
// from the next start), bits 2 to 6 the level (modulo 9, plus 1).
// Each byte is written copies + 1 times, so that a short input makes a block
// long enough for the chain walk (at most kMaxBlock bytes); the start is taken
// modulo the block's size plus one (so one past the end too).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bzip2_reference.hpp"

namespace {

// A few hundred bytes can ask for hundreds of megabytes, which take seconds
// in this build: such inputs are left out.
constexpr size_t kMaxOutput = size_t(8) << 20;
// Past the 44444 bytes at level 1 from which blocks are walked along the chain
// alone, and short enough to keep the runs quick.
constexpr size_t kMaxBlock = 50000;

std::string built_stream(std::span<const uint8_t> in) {
    if (in.size() < 5) return {};
    const int level = 1 + ((in[0] >> 2) & 31) % 9;
    const bool randomised = in[0] & 1;
    const size_t copies = size_t(in[4]) + 1;
    const size_t limit = std::min(kMaxBlock, size_t(level) * 100000);
    std::string bytes;
    for (size_t i = 5; i < in.size() && bytes.size() < limit; ++i) bytes.append(copies, char(in[i]));
    if (bytes.size() > limit) bytes.resize(limit);
    const auto n = uint32_t(bytes.size());
    const uint32_t start = (uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3]) % (n + 1);
    std::vector<qmtest::Bzip2Block> blocks{{bytes, start, 0, randomised}};
    if (in[0] & 2) blocks.push_back({bytes, n ? (start + 1) % n : 0, 0, randomised});
    qmtest::take_libbz2_crcs(blocks, level);
    return qmtest::bzip2_stream(blocks, level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    std::string built;
    if (size > 0 && data[0] >= 0x80) {
        built = built_stream(in);
        in = qmtest::bytes_of(built);
    }
    std::optional<std::string> expected = qmtest::libbz2_decode(in, kMaxOutput);
    if (expected && expected->size() > kMaxOutput) return 0;
    static qm::decompress::Arena arena;  // as the ZIP reader keeps one across entries
    qm::Result<std::string> got = qmtest::our_decode(in, arena, 1 + size % 13, 1 + size % 4099);
    if (got.ok() != expected.has_value()) std::abort();
    if (got.ok() && *got != *expected) std::abort();
    return 0;
}
