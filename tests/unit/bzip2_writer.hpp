// Hand-built bzip2 streams, for the tests and the fuzz target. A block is
// given by the bytes its symbols stand for (the last column of the sorted
// rotations) and the row where the text starts (origPtr), so that blocks no
// compressor writes can be made: rows that undo into several loops, a start
// at any row, the old randomised flag. The coding is the plainest the format
// allows: two Huffman codes of equal-length codes, every selector naming the
// first.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qmtest {

struct Bzip2Block {
    std::string last_column;
    uint32_t orig_ptr = 0;
    uint32_t crc = 0;  // stored as the block's CRC
    bool randomised = false;
};

// The CRC of a block's text as the format stores it (most significant bit first).
inline uint32_t bzip2_crc(std::string_view data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
            t[b] = c;
        }
        return t;
    }();
    uint32_t crc = 0xffffffffu;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t i = 0; i < data.size(); ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ p[i]];
    return ~crc;
}

class Bzip2BitWriter {
public:
    // The low n bits of `value` (n at most 48), the highest first.
    void put(int n, uint64_t value) {
        acc_ = acc_ << n | (value & ((uint64_t(1) << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            out_ += char(uint8_t(acc_ >> count_));
        }
    }
    std::string finish() {
        if (count_ > 0) put(8 - count_, 0);
        return std::move(out_);
    }

private:
    std::string out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

inline void put_bzip2_block(Bzip2BitWriter& w, const Bzip2Block& block) {
    w.put(48, 0x314159265359);
    w.put(32, block.crc);
    w.put(1, block.randomised);
    w.put(24, block.orig_ptr);

    // Plain loops over raw bytes: the fuzz target runs this unoptimised.
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.last_column.data());
    const size_t n = block.last_column.size();
    bool in_use[256] = {};
    for (size_t i = 0; i < n; ++i) in_use[bytes[i]] = true;
    uint8_t mtf[256];
    size_t used = 0;
    uint32_t ranges = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            if (in_use[i * 16 + j]) ranges |= 0x8000u >> i;
    w.put(16, ranges);
    for (int i = 0; i < 16; ++i) {
        if (!(ranges & (0x8000u >> i))) continue;
        uint32_t map = 0;
        for (int j = 0; j < 16; ++j) {
            if (!in_use[i * 16 + j]) continue;
            map |= 0x8000u >> j;
            mtf[used++] = uint8_t(i * 16 + j);
        }
        w.put(16, map);
    }

    // Move-to-front values; runs of zeros as RUNA (0) / RUNB (1) digits of
    // weights 1, 2, 4, ...; a value v as v + 1; the end of block last.
    std::vector<uint16_t> symbols;
    symbols.reserve(n + 1);
    uint32_t zeros = 0;
    auto flush_zeros = [&] {
        while (zeros > 0) {
            --zeros;
            symbols.push_back(uint16_t(zeros & 1));
            zeros /= 2;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        const auto v = size_t(static_cast<const uint8_t*>(std::memchr(mtf, c, used)) - mtf);
        if (v == 0) {
            ++zeros;
            continue;
        }
        flush_zeros();
        std::memmove(mtf + 1, mtf, v);
        mtf[0] = c;
        symbols.push_back(uint16_t(v + 1));
    }
    flush_zeros();
    const int alphabet = int(used) + 2;
    symbols.push_back(uint16_t(alphabet - 1));

    int length = 1;
    while ((1 << length) < alphabet) ++length;
    const int groups = 2;
    const size_t selectors = (symbols.size() + 49) / 50;
    w.put(3, groups);
    w.put(15, selectors);
    for (size_t i = 0; i < selectors; ++i) w.put(1, 0);
    for (int t = 0; t < groups; ++t) {
        w.put(5, uint32_t(length));
        for (int s = 0; s < alphabet; ++s) w.put(1, 0);  // the same length again
    }
    // Canonical codes of one length: each symbol's code is the symbol itself.
    for (size_t i = 0; i < symbols.size(); ++i) w.put(length, symbols.data()[i]);
}

// A stream of the blocks at `level` (1 to 9), with the stream CRC made from
// the blocks' stored CRCs.
inline std::string bzip2_stream(std::span<const Bzip2Block> blocks, int level = 9) {
    Bzip2BitWriter w;
    for (char c : {'B', 'Z', 'h'}) w.put(8, uint8_t(c));
    w.put(8, uint8_t('0' + level));
    uint32_t combined = 0;
    for (const Bzip2Block& block : blocks) {
        put_bzip2_block(w, block);
        combined = ((combined << 1) | (combined >> 31)) ^ block.crc;
    }
    w.put(48, 0x177245385090);
    w.put(32, combined);
    return w.finish();
}

}  // namespace qmtest
