// Deflate64 ("enhanced deflate", ZIP method 9), our own inflater: deflate with
// a 64 KiB window, length code 285 carrying 16 extra bits (lengths 3 to
// 65538) and distance codes 30 and 31 (distances up to 65536).
//
// Output is decoded into one buffer: the last 64 KiB before the write position
// are the history, and symbols are decoded until the buffer is nearly full
// (room is always left for the longest match and a chunked copy's overrun),
// then handed out; once all is handed out the history moves to the front.
// A distance is valid when it reaches no further back than the buffer's start,
// which always holds the whole history.
//
// Huffman codes are looked up in two levels: a first table indexed by up to
// 10 (literals and lengths) or 8 (distances) bits, as many as the longest
// code when it is shorter, and below it a table per prefix of the longer
// codes, as large as that prefix's longest code needs. Bits come from a 64-bit
// buffer. While the current input piece holds at least kFastInput bytes,
// symbols are decoded by a loop that refills the buffer eight bytes at a
// time, decodes two literals per refill and copies matches in 8- or 16-byte
// chunks; near a piece's end, or when the buffer is nearly full, one symbol
// at a time with the input read byte by byte.
#include <algorithm>
#include <cstring>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

constexpr size_t kHistoryBytes = size_t(1) << 16;
constexpr size_t kMaxMatch = 65538;
constexpr size_t kCopyOverrun = 16;  // a chunked copy writes at most 15 bytes past its end
constexpr size_t kBufferBytes = size_t(384) << 10;
// Decoding goes on while the write position is at most this far in.
constexpr size_t kDecodeLimit = kBufferBytes - kMaxMatch - kCopyOverrun;
// The fast loop refills at most twice per symbol, each time reading 8 bytes and
// moving on at most 7.
constexpr ptrdiff_t kFastInput = 32;

constexpr int kMaxBits = 15;
constexpr int kLitLenRootBits = 10;
constexpr int kDistRootBits = 8;
constexpr int kCodeLenRootBits = 7;
constexpr int kLitLenSymbols = 288;
constexpr int kDistSymbols = 32;
constexpr int kCodeLenSymbols = 19;
// A first table and, at most, one second-level table per long code, each of
// the largest size.
constexpr size_t table_entries(int root_bits, int symbols) {
    return (size_t(1) << root_bits) + size_t(symbols) * (size_t(1) << (kMaxBits - root_bits));
}
constexpr size_t kLitLenEntries = table_entries(kLitLenRootBits, kLitLenSymbols);
constexpr size_t kDistEntries = table_entries(kDistRootBits, kDistSymbols);
constexpr size_t kCodeLenEntries = size_t(1) << kCodeLenRootBits;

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

// A table entry: the bits this level's code takes (bits 0-7), the count of
// extra bits after a length or distance code or the index bits of a second
// table (bits 8-12), what the entry is (bits 13-15), and its value (bits
// 16-31: a literal or code-length symbol, a length or distance base, or where
// a second table starts). 0 is no code: those bits start no code of the set.
constexpr uint32_t kLiteral = 1u << 13;  // also a code-length symbol
constexpr uint32_t kEndOfBlock = 1u << 14;
constexpr uint32_t kSecondTable = 1u << 15;
constexpr uint32_t entry(uint32_t value, uint32_t kind, uint32_t extra, uint32_t bits) {
    return value << 16 | kind | extra << 8 | bits;
}
constexpr uint32_t entry_bits(uint32_t e) { return e & 0xff; }
constexpr uint32_t entry_extra(uint32_t e) { return (e >> 8) & 0x1f; }
constexpr uint32_t entry_value(uint32_t e) { return e >> 16; }

enum class CodeKind { LitLen, Dist, CodeLen };

// The entry a symbol's code gives, `bits` long at its level.
uint32_t symbol_entry(CodeKind kind, int sym, uint32_t bits) {
    switch (kind) {
        case CodeKind::CodeLen: return entry(uint32_t(sym), kLiteral, 0, bits);
        case CodeKind::Dist: return entry(kDistBase[sym], 0, kDistExtra[sym], bits);
        case CodeKind::LitLen:
            if (sym < 256) return entry(uint32_t(sym), kLiteral, 0, bits);
            if (sym == 256) return entry(0, kEndOfBlock, 0, bits);
            if (sym - 257 < 29) return entry(kLengthBase[sym - 257], 0, kLengthExtra[sym - 257], bits);
            return 0;  // 286 and 287 of the fixed code
    }
    return 0;
}

uint32_t reversed(uint32_t code, int len) {
    uint32_t r = 0;
    for (int b = 0; b < len; ++b) r |= ((code >> b) & 1u) << (len - 1 - b);
    return r;
}

// Where a code's entries are looked up.
struct CodeLookup {
    const uint32_t* table;
    uint32_t mask;
    unsigned root_bits;  // the first table's index bits
    // The entry the low bits of `input` start in the first table: a symbol's,
    // 0 for no code, or where to look next for a longer code.
    uint32_t first(uint64_t input) const { return table[input & mask]; }
    // The entry of a longer code, from the first table's entry and the same bits.
    uint32_t second(uint32_t first_entry, uint64_t input) const {
        return table[entry_value(first_entry) + ((input >> root_bits) & ((1u << entry_extra(first_entry)) - 1))];
    }
};

// A canonical Huffman code over the tables described above, indexed by the
// next input bits (least significant first). An over-subscribed set of
// lengths is refused; an incomplete one is taken, and the bits it leaves
// unused read as no code.
class Huffman {
public:
    Huffman(CodeKind kind, int max_root_bits) : kind_(kind), max_root_bits_(max_root_bits) {}
    // `table` holds table_entries(root_bits, symbols) entries.
    void place(uint32_t* table) { table_ = table; }

    Status build(const uint8_t* lengths, int count) {
        int per_length[kMaxBits + 1] = {};
        for (int i = 0; i < count; ++i) ++per_length[lengths[i]];
        per_length[0] = 0;
        int left = 1;
        int longest = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            left = (left << 1) - per_length[len];
            if (left < 0) return fail(kInvalid);  // more codes than the lengths allow
            if (per_length[len]) longest = len;
        }
        root_bits_ = std::max(1, std::min(max_root_bits_, longest));
        mask_ = (1u << root_bits_) - 1;
        const uint32_t size = 1u << root_bits_;
        std::fill_n(table_, size, 0u);

        // Symbols by code length, then number: the canonical order, in which
        // codes count up.
        uint32_t next_code[kMaxBits + 1] = {};
        int first[kMaxBits + 1] = {};
        for (int len = 1; len <= kMaxBits; ++len) {
            next_code[len] = (next_code[len - 1] + uint32_t(per_length[len - 1])) << 1;
            if (len > 1) first[len] = first[len - 1] + per_length[len - 1];
        }
        int sorted[kLitLenSymbols];
        uint32_t codes[kLitLenSymbols];
        int total = 0;
        for (int sym = 0; sym < count; ++sym) {
            if (lengths[sym]) {
                sorted[first[lengths[sym]]++] = sym;
                ++total;
            }
        }
        for (int i = 0; i < total; ++i) codes[i] = next_code[lengths[sorted[i]]]++;

        // Codes that fit the first table fill every entry their bits start.
        int i = 0;
        for (; i < total && lengths[sorted[i]] <= root_bits_; ++i) {
            int len = lengths[sorted[i]];
            uint32_t e = symbol_entry(kind_, sorted[i], uint32_t(len));
            for (uint32_t at = reversed(codes[i], len); at < size; at += 1u << len) table_[at] = e;
        }
        // The longer ones come grouped by their first `root_bits_` bits, each
        // group's longest code last; a group gets a second table.
        auto head = [&](int k) { return codes[k] >> (lengths[sorted[k]] - root_bits_); };
        uint32_t free_at = size;
        while (i < total) {
            int end = i + 1;
            while (end < total && head(end) == head(i)) ++end;
            int sub_bits = lengths[sorted[end - 1]] - root_bits_;
            uint32_t sub_size = 1u << sub_bits;
            table_[reversed(head(i), root_bits_)] = entry(free_at, kSecondTable, uint32_t(sub_bits), uint32_t(root_bits_));
            std::fill_n(table_ + free_at, sub_size, 0u);
            for (; i < end; ++i) {
                int len = lengths[sorted[i]] - root_bits_;
                uint32_t e = symbol_entry(kind_, sorted[i], uint32_t(len));
                for (uint32_t at = reversed(codes[i], len + root_bits_) >> root_bits_; at < sub_size; at += 1u << len)
                    table_[free_at + at] = e;
            }
            free_at += sub_size;
        }
        return {};
    }

    // The tables as values, which a loop keeps in registers.
    CodeLookup lookup() const { return {table_, mask_, unsigned(root_bits_)}; }

private:
    CodeKind kind_;
    int max_root_bits_;
    int root_bits_ = 1;
    uint32_t mask_ = 1;
    uint32_t* table_ = nullptr;
};

uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // x86-64: little-endian
}

class Deflate64 final : public Decoder {
public:
    Deflate64(ByteSource& source, Arena& arena)
        : source_(source),
          arena_(arena),
          code_lengths_(CodeKind::CodeLen, kCodeLenRootBits),
          literals_(CodeKind::LitLen, kLitLenRootBits),
          distances_(CodeKind::Dist, kDistRootBits) {}
    ~Deflate64() override { arena_.release(buffer_); }

    Status init() {
        void* block = arena_.allocate(kBufferBytes + (kCodeLenEntries + kLitLenEntries + kDistEntries) * 4);
        if (!block) return fail("Failed to set up the Deflate64 decoder");
        buffer_ = static_cast<uint8_t*>(block);
        auto* tables = reinterpret_cast<uint32_t*>(buffer_ + kBufferBytes);
        code_lengths_.place(tables);
        literals_.place(tables + kCodeLenEntries);
        distances_.place(tables + kCodeLenEntries + kLitLenEntries);
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        if (handed_ == pos_) {
            if (state_ == State::Done) return size_t(0);
            QM_CHECK(decode());
        }
        size_t n = std::min(out.size(), pos_ - handed_);
        std::memcpy(out.data(), buffer_ + handed_, n);
        handed_ += n;
        return n;
    }

private:
    enum class State { BlockHeader, Stored, Huffman, Done };

    // The bit buffer holds `count_` bits; above them it holds either zeros or
    // the input's next bits (the fast refill's load reaches past the bytes it
    // counts), so adding the next byte's bits there changes nothing else.

    // Keeps 56 to 63 bits in `bits_`; past the end of the input zero bits
    // are added and counted, and using any of them is an error.
    Status refill() {
        while (count_ < 56) {
            if (in_ == in_end_) {
                if (!ended_) {
                    QM_TRY(std::span<const uint8_t> piece, source_.next());
                    in_ = piece.data();
                    in_end_ = in_ + piece.size();
                    ended_ = piece.empty();
                }
                if (ended_) {
                    padding_ += 8;
                    count_ += 8;
                    continue;
                }
            }
            bits_ |= uint64_t(*in_++) << count_;
            count_ += 8;
        }
        return {};
    }
    Status check_input_left() const { return count_ < padding_ ? Status(fail(kTruncatedStream)) : Status(); }
    uint32_t take(unsigned n) {
        uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    // The next symbol's entry, its code taken; 0 when the bits start no code.
    uint32_t symbol(const Huffman& huffman) {
        CodeLookup code = huffman.lookup();
        uint32_t e = code.first(bits_);
        if (e & kSecondTable) {
            uint32_t first = e;
            e = code.second(first, bits_);
            if (e) take(entry_bits(first));
        }
        if (e) take(entry_bits(e));
        return e;
    }

    Status decode() {
        // All is handed out: keep the history, at the front.
        if (pos_ > kHistoryBytes) {
            std::memmove(buffer_, buffer_ + pos_ - kHistoryBytes, kHistoryBytes);
            pos_ = handed_ = kHistoryBytes;
        }
        while (pos_ <= kDecodeLimit && state_ != State::Done) {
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
            uint8_t lengths[kLitLenSymbols + kDistSymbols];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            std::fill(lengths + 288, lengths + 320, 5);
            QM_CHECK(literals_.build(lengths, kLitLenSymbols));
            QM_CHECK(distances_.build(lengths + kLitLenSymbols, kDistSymbols));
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
        uint8_t code_lengths[kCodeLenSymbols] = {};
        for (int i = 0; i < hclen; ++i) {
            QM_CHECK(refill());
            code_lengths[kCodeLengthOrder[i]] = uint8_t(take(3));
        }
        QM_CHECK(code_lengths_.build(code_lengths, kCodeLenSymbols));
        uint8_t lengths[kLitLenSymbols + kDistSymbols] = {};
        for (int i = 0; i < hlit + hdist;) {
            QM_CHECK(refill());
            uint32_t e = symbol(code_lengths_);
            if (e == 0) return fail(kInvalid);
            int sym = int(entry_value(e));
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
        while (stored_left_ > 0 && count_ >= 8 && pos_ <= kDecodeLimit) {  // bytes already in the bit buffer first
            buffer_[pos_++] = uint8_t(take(8));
            --stored_left_;
        }
        // The header's refill read whole bytes: nothing of the bytes below is
        // in the bit buffer.
        QM_CHECK(check_input_left());
        while (stored_left_ > 0 && pos_ <= kDecodeLimit) {
            if (in_ == in_end_) {
                QM_TRY(std::span<const uint8_t> piece, source_.next());
                if (piece.empty()) return fail(kTruncatedStream);
                in_ = piece.data();
                in_end_ = in_ + piece.size();
            }
            size_t n = std::min({size_t(in_end_ - in_), size_t(stored_left_), kBufferBytes - pos_});
            std::memcpy(buffer_ + pos_, in_, n);
            in_ += n;
            pos_ += n;
            stored_left_ -= uint32_t(n);
        }
        if (stored_left_ == 0) state_ = last_block_ ? State::Done : State::BlockHeader;
        return {};
    }

    // Copies a match of `length` bytes from `distance` back to the write
    // position, which has room for it and kCopyOverrun bytes more.
    static void copy_match(uint8_t* to, size_t distance, size_t length) {
        const uint8_t* from = to - distance;
        uint8_t* end = to + length;
        if (distance >= 16) {
            do {
                std::memcpy(to, from, 16);
                to += 16;
                from += 16;
            } while (to < end);
        } else if (distance >= 8) {
            do {
                std::memcpy(to, from, 8);
                to += 8;
                from += 8;
            } while (to < end);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            do *to++ = *from++;
            while (to < end);
        }
    }

    // The fast loop: runs while the input piece holds kFastInput bytes and
    // the buffer has room, or until the block ends.
    Status huffman_fast() {
        uint64_t bits = bits_;
        unsigned count = count_;
        const uint8_t* in = in_;
        const uint8_t* const in_end = in_end_;
        uint8_t* const out = buffer_;
        size_t pos = pos_;
        auto refill = [&] {
            bits |= load_le64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        };
        const CodeLookup literals = literals_.lookup();
        const CodeLookup distances = distances_.lookup();
        // The entry of the next code, its bits taken (none when it is 0).
        auto next = [&](const CodeLookup& code) {
            uint32_t e = code.first(bits);
            if (e & kSecondTable) {
                uint32_t first = entry_bits(e);
                e = code.second(e, bits);
                bits >>= first;
                count -= first;
            }
            bits >>= entry_bits(e);
            count -= entry_bits(e);
            return e;
        };
        // A length or distance: the entry's base and its extra bits.
        auto extra = [&](uint32_t e) {
            uint32_t n = entry_extra(e);
            size_t v = entry_value(e) + size_t(bits & ((uint64_t(1) << n) - 1));
            bits >>= n;
            count -= n;
            return v;
        };
        Status result;
        while (in_end - in >= kFastInput && pos <= kDecodeLimit) {
            refill();
            // Up to two literals per refill: a code takes at most 15 bits.
            uint32_t e = next(literals);
            if (e & kLiteral) {
                out[pos++] = uint8_t(entry_value(e));
                e = next(literals);
                if (e & kLiteral) {
                    out[pos++] = uint8_t(entry_value(e));
                    continue;
                }
            }
            if (e & kEndOfBlock) {
                state_ = last_block_ ? State::Done : State::BlockHeader;
                break;
            }
            if (e == 0) {
                result = fail(kInvalid);
                break;
            }
            refill();  // a length's 16 extra bits and a distance's 15 + 14 need it
            size_t length = extra(e);
            uint32_t d = next(distances);
            if (d == 0) {
                result = fail(kInvalid);
                break;
            }
            size_t distance = extra(d);
            if (distance > pos) {
                result = fail(kInvalid);
                break;
            }
            copy_match(out + pos, distance, length);
            pos += length;
        }
        bits_ = bits;
        count_ = count;
        in_ = in;
        pos_ = pos;
        return result;
    }

    Status huffman() {
        while (pos_ <= kDecodeLimit) {
            if (in_end_ - in_ >= kFastInput) {
                QM_CHECK(huffman_fast());
                if (state_ != State::Huffman) return {};
                continue;
            }
            // One symbol, the input read byte by byte.
            QM_CHECK(refill());
            uint32_t e = symbol(literals_);
            QM_CHECK(check_input_left());
            if (e == 0) return fail(kInvalid);
            if (e & kLiteral) {
                buffer_[pos_++] = uint8_t(entry_value(e));
                continue;
            }
            if (e & kEndOfBlock) {
                state_ = last_block_ ? State::Done : State::BlockHeader;
                return {};
            }
            size_t length = entry_value(e) + take(entry_extra(e));
            QM_CHECK(refill());
            uint32_t d = symbol(distances_);
            if (d == 0) return fail(kInvalid);
            size_t distance = entry_value(d) + take(entry_extra(d));
            QM_CHECK(check_input_left());
            if (distance > pos_) return fail(kInvalid);
            copy_match(buffer_ + pos_, distance, length);
            pos_ += length;
        }
        return {};
    }

    ByteSource& source_;
    Arena& arena_;
    const uint8_t* in_ = nullptr;  // the rest of the current input piece
    const uint8_t* in_end_ = nullptr;
    bool ended_ = false;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;

    uint8_t* buffer_ = nullptr;  // kBufferBytes, then the three tables
    size_t pos_ = 0;             // where the next byte is decoded
    size_t handed_ = 0;          // up to where bytes were handed out

    State state_ = State::BlockHeader;
    bool last_block_ = false;
    uint32_t stored_left_ = 0;
    Huffman code_lengths_;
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
