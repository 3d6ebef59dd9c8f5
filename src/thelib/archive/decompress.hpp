// Streaming decompressors for the methods of ZIP entries. A decoder pulls
// compressed bytes from a ByteSource and fills the caller's buffer; its memory
// is the method's own fixed working state (bounded by the limits below), never
// a size read from the compressed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "thelib/archive/decompress_arena.hpp"
#include "thelib/base/result.hpp"

namespace qm::decompress {

// Where compressed bytes come from. Each call answers the next piece; an empty
// piece means there is no more.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual Result<std::span<const uint8_t>> next() = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // Fills the front of `out` (which is not empty) and answers the count
    // written; 0 only once the compressed stream has ended.
    virtual Result<size_t> read(std::span<uint8_t> out) = 0;
};

// Texts of a damaged stream, shared by every method.
inline constexpr const char* kTruncatedStream = "Compressed data ends before the end of its stream";

// Largest LZMA dictionary (and zstd window) a decoder sets up.
inline constexpr uint64_t kMaxWindowBytes = uint64_t(256) << 20;

// The methods, each in its own file. `source` and `arena` (where the decoder's
// working state is taken from) must outlive the decoder.
std::unique_ptr<Decoder> make_stored(ByteSource& source);
Result<std::unique_ptr<Decoder>> make_deflate(ByteSource& source, Arena& arena);
Result<std::unique_ptr<Decoder>> make_deflate64(ByteSource& source, Arena& arena);
Result<std::unique_ptr<Decoder>> make_bzip2(ByteSource& source, Arena& arena);
Result<std::unique_ptr<Decoder>> make_zstd(ByteSource& source, Arena& arena);
// ZIP's LZMA form: a 4-byte header and the 5 property bytes, then raw LZMA.
// Without an end marker the stream ends after `size` bytes.
Result<std::unique_ptr<Decoder>> make_lzma(ByteSource& source, Arena& arena, uint64_t size, bool has_end_marker);

}  // namespace qm::decompress
