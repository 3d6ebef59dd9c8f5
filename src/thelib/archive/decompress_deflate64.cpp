// Deflate64 ("enhanced deflate", ZIP method 9), our own inflater: deflate with
// a 64 KiB window, length code 285 carrying 16 extra bits (lengths 3 to
// 65538) and distance codes 30 and 31 (distances up to 65536).
//
// Output goes into a 256 KiB ring: the last 64 KiB stay as history, and symbols
// are decoded until at least 64 KiB wait to be handed out. One match adds at
// most 65538 bytes, so the ring never overwrites history or waiting bytes and
// decoding never stops inside a symbol. Huffman codes are looked up in full
// 15-bit tables. The ring and the tables are one block of the arena.
#include <algorithm>
#include <cstring>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

constexpr size_t kRingBytes = size_t(1) << 18;
constexpr size_t kRingMask = kRingBytes - 1;
constexpr size_t kHistoryBytes = size_t(1) << 16;
constexpr size_t kFlushBytes = size_t(1) << 16;
constexpr int kMaxBits = 15;
constexpr size_t kTableEntries = size_t(1) << kMaxBits;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr const char* kInvalid = "Invalid Deflate64 data";

// A canonical Huffman code as a table indexed by the next kMaxBits input bits
// (least significant first); each entry is symbol << 4 | length, 0 when no
// code starts with those bits.
class Huffman {
public:
    // `table` holds kTableEntries entries.
    void place(uint16_t* table) { table_ = table; }

    Status build(const uint8_t* lengths, int count) {
        int per_length[kMaxBits + 1] = {};
        for (int i = 0; i < count; ++i) ++per_length[lengths[i]];
        per_length[0] = 0;
        int left = 1;
        for (int len = 1; len <= kMaxBits; ++len) {
            left = (left << 1) - per_length[len];
            if (left < 0) return fail(kInvalid);  // more codes than the lengths allow
        }
        int next_code[kMaxBits + 2] = {};
        for (int len = 1; len <= kMaxBits; ++len) next_code[len + 1] = (next_code[len] + per_length[len]) << 1;
        std::fill_n(table_, kTableEntries, uint16_t(0));
        for (int sym = 0; sym < count; ++sym) {
            int len = lengths[sym];
            if (len == 0) continue;
            uint32_t code = uint32_t(next_code[len]++);
            uint32_t reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            for (uint32_t i = reversed; i < kTableEntries; i += 1u << len) table_[i] = uint16_t(sym << 4 | len);
        }
        return {};
    }
    uint16_t lookup(uint32_t bits) const { return table_[bits & ((1u << kMaxBits) - 1)]; }

private:
    uint16_t* table_ = nullptr;
};

class Deflate64 final : public Decoder {
public:
    Deflate64(ByteSource& source, Arena& arena) : source_(source), arena_(arena) {}
    ~Deflate64() override { arena_.release(ring_); }

    Status init() {
        void* block = arena_.allocate(kRingBytes + 3 * kTableEntries * sizeof(uint16_t));
        if (!block) return fail("Failed to set up the Deflate64 decoder");
        ring_ = static_cast<uint8_t*>(block);
        auto* tables = reinterpret_cast<uint16_t*>(ring_ + kRingBytes);
        lengths_code_.place(tables);
        literals_.place(tables + kTableEntries);
        distances_.place(tables + 2 * kTableEntries);
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        while (written_ == handed_) {
            if (state_ == State::Done) return size_t(0);
            QM_CHECK(decode());
        }
        size_t n = size_t(std::min<uint64_t>(out.size(), written_ - handed_));
        size_t at = size_t(handed_ & kRingMask);
        size_t first = std::min(n, kRingBytes - at);
        std::memcpy(out.data(), ring_ + at, first);
        std::memcpy(out.data() + first, ring_, n - first);
        handed_ += n;
        return n;
    }

private:
    enum class State { BlockHeader, Stored, Huffman, Done };

    // Keeps at least 57 bits in `bits_`; past the end of the input zero bits
    // are added and counted, and using any of them is an error.
    Status refill() {
        while (count_ <= 56) {
            if (piece_.empty()) {
                if (!ended_) {
                    QM_TRY(piece_, source_.next());
                    ended_ = piece_.empty();
                }
                if (ended_) {
                    padding_ += 8;
                    count_ += 8;
                    continue;
                }
            }
            bits_ |= uint64_t(piece_[0]) << count_;
            piece_ = piece_.subspan(1);
            count_ += 8;
        }
        return {};
    }
    Status check_input_left() const { return count_ < padding_ ? Status(fail(kTruncatedStream)) : Status(); }
    uint32_t take(int n) {
        uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    Result<int> symbol(const Huffman& code) {
        uint16_t e = code.lookup(uint32_t(bits_));
        if (e == 0) return fail(kInvalid);
        take(e & 15);
        return int(e >> 4);
    }
    void put(uint8_t byte) { ring_[size_t(written_++ & kRingMask)] = byte; }

    Status decode() {
        while (written_ - handed_ < kFlushBytes && state_ != State::Done) {
            switch (state_) {
                case State::BlockHeader: QM_CHECK(block_header()); break;
                case State::Stored: QM_CHECK(stored()); break;
                case State::Huffman: QM_CHECK(huffman()); break;
                case State::Done: break;
            }
        }
        return {};
    }

    Status block_header() {
        QM_CHECK(refill());
        last_block_ = take(1) != 0;
        uint32_t type = take(2);
        if (type == 0) {
            take(count_ % 8);  // to a byte boundary
            QM_CHECK(refill());
            uint32_t len = take(16);
            uint32_t nlen = take(16);
            QM_CHECK(check_input_left());
            if ((len ^ 0xffffu) != nlen) return fail(kInvalid);
            stored_left_ = len;
            state_ = State::Stored;
            return {};
        }
        if (type == 1) {
            uint8_t lengths[288 + 32];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            std::fill(lengths + 288, lengths + 320, 5);
            QM_CHECK(literals_.build(lengths, 288));
            QM_CHECK(distances_.build(lengths + 288, 32));
        } else if (type == 2) {
            QM_CHECK(dynamic_tables());
        } else {
            return fail(kInvalid);
        }
        QM_CHECK(check_input_left());
        state_ = State::Huffman;
        return {};
    }

    Status dynamic_tables() {
        int hlit = int(take(5)) + 257;
        int hdist = int(take(5)) + 1;
        int hclen = int(take(4)) + 4;
        if (hlit > 286) return fail(kInvalid);
        uint8_t code_lengths[19] = {};
        QM_CHECK(refill());
        for (int i = 0; i < hclen; ++i) code_lengths[kCodeLengthOrder[i]] = uint8_t(take(3));
        QM_CHECK(lengths_code_.build(code_lengths, 19));
        uint8_t lengths[288 + 32] = {};
        for (int i = 0; i < hlit + hdist;) {
            QM_CHECK(refill());
            QM_TRY(int sym, symbol(lengths_code_));
            if (sym < 16) {
                lengths[i++] = uint8_t(sym);
                continue;
            }
            int repeat;
            uint8_t value = 0;
            if (sym == 16) {
                if (i == 0) return fail(kInvalid);
                value = lengths[i - 1];
                repeat = 3 + int(take(2));
            } else if (sym == 17) {
                repeat = 3 + int(take(3));
            } else {
                repeat = 11 + int(take(7));
            }
            if (i + repeat > hlit + hdist) return fail(kInvalid);
            std::fill(lengths + i, lengths + i + repeat, value);
            i += repeat;
        }
        QM_CHECK(check_input_left());
        if (lengths[256] == 0) return fail(kInvalid);  // no end-of-block code
        QM_CHECK(literals_.build(lengths, hlit));
        return distances_.build(lengths + hlit, hdist);
    }

    Status stored() {
        while (stored_left_ > 0 && written_ - handed_ < kFlushBytes) {
            if (count_ >= 8) {  // bytes already in the bit buffer come first
                put(uint8_t(take(8)));
                --stored_left_;
                continue;
            }
            if (piece_.empty()) {
                QM_TRY(piece_, source_.next());
                if (piece_.empty()) return fail(kTruncatedStream);
            }
            size_t n = std::min<size_t>(piece_.size(), stored_left_);
            for (size_t i = 0; i < n; ++i) put(piece_[i]);
            piece_ = piece_.subspan(n);
            stored_left_ -= uint32_t(n);
        }
        QM_CHECK(check_input_left());
        if (stored_left_ == 0) state_ = last_block_ ? State::Done : State::BlockHeader;
        return {};
    }

    Status huffman() {
        while (written_ - handed_ < kFlushBytes) {
            QM_CHECK(refill());
            QM_TRY(int sym, symbol(literals_));
            QM_CHECK(check_input_left());
            if (sym < 256) {
                put(uint8_t(sym));
                continue;
            }
            if (sym == 256) {
                state_ = last_block_ ? State::Done : State::BlockHeader;
                return {};
            }
            sym -= 257;
            if (sym >= 29) return fail(kInvalid);
            uint32_t length = kLengthBase[sym] + take(kLengthExtra[sym]);
            QM_CHECK(refill());
            QM_TRY(int dsym, symbol(distances_));
            uint32_t distance = kDistBase[dsym] + take(kDistExtra[dsym]);
            QM_CHECK(check_input_left());
            if (distance > written_ || distance > kHistoryBytes) return fail(kInvalid);
            size_t from = size_t((written_ - distance) & kRingMask);
            for (uint32_t i = 0; i < length; ++i) put(ring_[(from + i) & kRingMask]);
        }
        return {};
    }

    ByteSource& source_;
    Arena& arena_;
    std::span<const uint8_t> piece_;
    bool ended_ = false;
    uint64_t bits_ = 0;
    int count_ = 0;
    int padding_ = 0;

    uint8_t* ring_ = nullptr;  // kRingBytes, then the three tables
    uint64_t written_ = 0;
    uint64_t handed_ = 0;

    State state_ = State::BlockHeader;
    bool last_block_ = false;
    uint32_t stored_left_ = 0;
    Huffman lengths_code_;
    Huffman literals_;
    Huffman distances_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate64(ByteSource& source, Arena& arena) {
    auto d = std::make_unique<Deflate64>(source, arena);
    QM_CHECK(d->init());
    return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace qm::decompress
