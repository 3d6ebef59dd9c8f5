// Our bzip2 decoder beside libbz2, for the tests, the fuzz target and the
// benchmark: libbz2 compresses, and decodes the way the ZIP reader treats a
// bzip2 entry (streams one after another, each read in turn).
#pragma once

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bzip2_writer.hpp"
#include "piece_source.hpp"
#include "thelib/archive/decompress.hpp"

namespace qmtest {

inline std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string libbz2_compress(std::string_view data, int level) {
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto n = unsigned(out.size());
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(data.data()), unsigned(data.size()), level, 0, 0);
    if (rc != BZ_OK) return {};
    out.resize(n);
    return out;
}

// One stream from the front of `in` (which keeps the input after it),
// appending what libbz2 writes to `out` until the stream ends, libbz2 finds
// an error (a block's bytes are written before its CRC is found wrong) or
// `out` holds more than `limit` bytes; answers libbz2's last return code.
inline int libbz2_stream(std::span<const uint8_t>& in, std::string& out, size_t limit = SIZE_MAX) {
    char buffer[65536];
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return BZ_MEM_ERROR;
    bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    bz.avail_in = unsigned(in.size());
    int rc;
    do {
        bz.next_out = buffer;
        bz.avail_out = sizeof buffer;
        rc = BZ2_bzDecompress(&bz);
        out.append(buffer, sizeof buffer - bz.avail_out);
    } while (out.size() <= limit && rc == BZ_OK && (bz.avail_in > 0 || bz.avail_out == 0));
    in = in.last(bz.avail_in);
    BZ2_bzDecompressEnd(&bz);
    return rc;
}

// The whole output, or nothing when libbz2 finds the data damaged or cut short;
// past `limit` bytes it stops, answering what it has.
inline std::optional<std::string> libbz2_decode(std::span<const uint8_t> in, size_t limit = SIZE_MAX) {
    std::string out;
    bool first = true;
    while (first || !in.empty()) {
        first = false;
        int rc = libbz2_stream(in, out, limit);
        if (out.size() > limit) return out;
        if (rc != BZ_STREAM_END) return std::nullopt;
    }
    return out;
}

// What libbz2 writes for the first stream of `in` before it stops.
inline std::string libbz2_written(std::span<const uint8_t> in) {
    std::string out;
    libbz2_stream(in, out);
    return out;
}

// Gives each block the CRC of the text libbz2 undoes it into, so that libbz2
// accepts the blocks unless it finds them damaged otherwise.
inline void take_libbz2_crcs(std::span<Bzip2Block> blocks, int level) {
    for (Bzip2Block& block : blocks) {
        std::string alone = bzip2_stream(std::span(&block, 1), level);
        block.crc = bzip2_crc(libbz2_written(bytes_of(alone)));
    }
}

// Our decoder over `in` given in pieces of `in_piece` bytes, read `out_piece`
// bytes at a time.
inline qm::Result<std::string> our_decode(std::span<const uint8_t> in, qm::decompress::Arena& arena,
                                          size_t in_piece = 65536, size_t out_piece = 65536) {
    PieceSource source(in, in_piece);
    QM_TRY(auto decoder, qm::decompress::make_bzip2(source, arena));
    std::string out;
    std::string buffer(out_piece, '\0');
    for (;;) {
        QM_TRY(size_t n, decoder->read(std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size())));
        if (n == 0) return out;
        out.append(buffer.data(), n);
    }
}

}  // namespace qmtest
