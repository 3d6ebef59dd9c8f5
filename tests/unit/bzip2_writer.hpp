// Hand-built bzip2 streams, for the tests and the fuzz target. A block is
// given by the bytes its symbols stand for (the last column of the sorted
// rotations) and the row where the text starts (origPtr), so that blocks no
// compressor writes can be made: rows that undo into several loops, a start
// at any row, the old randomised flag. The coding is the plainest the format
// allows: two Huffman codes of equal-length codes, every selector naming the
// first.
#pragma once

#include <cstdint>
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
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= uint32_t(c) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return ~crc;
}

class Bzip2BitWriter {
public:
    void put(int n, uint64_t value) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
            if (++count_ == 8) {
                out_ += char(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    std::string finish() {
        if (count_ > 0) put(8 - count_, 0);
        return std::move(out_);
    }

private:
    std::string out_;
    uint8_t acc_ = 0;
    int count_ = 0;
};

inline void put_bzip2_block(Bzip2BitWriter& w, const Bzip2Block& block) {
    w.put(48, 0x314159265359);
    w.put(32, block.crc);
    w.put(1, block.randomised);
    w.put(24, block.orig_ptr);

    bool in_use[256] = {};
    for (unsigned char c : block.last_column) in_use[c] = true;
    std::vector<uint8_t> mtf;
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
            mtf.push_back(uint8_t(i * 16 + j));
        }
        w.put(16, map);
    }

    // Move-to-front values; runs of zeros as RUNA (0) / RUNB (1) digits of
    // weights 1, 2, 4, ...; a value v as v + 1; the end of block last.
    std::vector<uint16_t> symbols;
    uint32_t zeros = 0;
    auto flush_zeros = [&] {
        while (zeros > 0) {
            --zeros;
            symbols.push_back(uint16_t(zeros & 1));
            zeros /= 2;
        }
    };
    for (unsigned char c : block.last_column) {
        size_t v = 0;
        while (mtf[v] != c) ++v;
        if (v == 0) {
            ++zeros;
            continue;
        }
        flush_zeros();
        mtf.erase(mtf.begin() + std::ptrdiff_t(v));
        mtf.insert(mtf.begin(), c);
        symbols.push_back(uint16_t(v + 1));
    }
    flush_zeros();
    const int alphabet = int(mtf.size()) + 2;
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
    for (uint16_t s : symbols) w.put(length, s);  // canonical codes of one length: the symbol itself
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
