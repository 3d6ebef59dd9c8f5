// bzip2, our own decoder; streams written one after another are read in turn.
//
// A stream is "BZh" and a level '1'..'9', then blocks, each behind the 48-bit
// magic 0x314159265359, and an end: the magic 0x177245385090 and the CRC of
// the block CRCs. A block holds its CRC, a flag for the old randomised form,
// the row of the original text in the sorted rotations (origPtr), the bytes in
// use, 2 to 6 Huffman codes (lengths delta coded) with a selector naming the
// code of every 50 symbols (move-to-front coded), then the symbols:
// move-to-front values, runs of the front byte as RUNA/RUNB digits, an end of
// block. Undoing the Burrows-Wheeler transform gives at most level x 100000
// bytes, in which four equal bytes are followed by a count of more copies.
//
// A block is decoded whole into one array of 32-bit words: the symbols put
// each byte into the low 8 bits of its word, then one pass puts into the high
// 24 bits of each word the index of the word that follows it in the text.
// Output walks that chain, expanding the runs straight into the caller's
// buffer; a block small enough to leave room in the array is first walked
// from both ends at once into a text buffer. The text is the chain followed
// from origPtr for as many steps as the block has bytes: where the words form
// several loops (no encoder writes such blocks), it goes round origPtr's loop
// again and again, as libbz2 reads it; the walk from both ends is kept only
// when its ends meet, which tells that it read the same. Huffman symbols are
// looked up by their next kFastBits bits; longer codes take a slower path.
// The array and the code tables are one block of the arena (3.6 MB at level
// 9), sized by the stream's level.
//
// Every count read is checked before it is used, so that damaged data answers
// an error, and what is accepted is what libbz2 accepts: over-full Huffman
// codes keep the codes that fit and a code with room left fails only when an
// unassigned code is met, as libbz2 decodes them.
#include <algorithm>
#include <cstring>
#include <string>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr int kMaxGroups = 6;
constexpr int kMaxSelectors = 18002;  // libbz2 reads more but uses no more than these
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 20;
constexpr int kMaxAlphabet = 258;  // 256 bytes in use, RUNA and RUNB replacing zero, end of block
constexpr int kFastBits = 10;
constexpr uint32_t kLevelBytes = 100000;

constexpr const char* kInvalid = "Invalid bzip2 data";

// The block CRC: CRC-32 with the polynomial 0x04c11db7, most significant bit
// first, taken eight bytes at a time (plain arrays: unoptimised builds too
// should read them without calls).
struct CrcTables {
    uint32_t t[8][256];
};
constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    auto& t = tables.t;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
        t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return tables;
}
constexpr CrcTables kCrcTables = make_crc_tables();

uint32_t load_be32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = kCrcTables.t;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t a = crc ^ load_be32(p);
        uint32_t b = load_be32(p + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xff] ^ t[5][(a >> 8) & 0xff] ^ t[4][a & 0xff] ^ t[3][b >> 24] ^
              t[2][(b >> 16) & 0xff] ^ t[1][(b >> 8) & 0xff] ^ t[0][b & 0xff];
    }
    for (; n > 0; --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
    return crc;
}

// The old randomised blocks had bytes of the sorted text flipped at distances
// taken in turn from this table.
constexpr uint16_t kRandomGaps[512] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491, 741, 242, 949, 214, 733, 859,
    335, 708, 621, 574, 73,  654, 730, 472, 419, 436, 278, 496, 867, 210, 399, 680, 480, 51,  878, 465, 811, 169,
    869, 675, 611, 697, 867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238, 59,  379, 684, 877,
    625, 169, 643, 105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647, 73,  122, 335, 530, 442, 853, 695, 249,
    445, 515, 909, 545, 703, 919, 874, 474, 882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799,
    161, 604, 958, 533, 221, 400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485, 911, 276, 98,  553,
    163, 354, 666, 933, 424, 341, 533, 870, 227, 730, 475, 186, 263, 647, 537, 686, 600, 224, 469, 68,  770, 919,
    190, 373, 294, 822, 808, 206, 184, 943, 795, 384, 383, 461, 404, 758, 839, 887, 715, 67,  618, 276, 204, 918,
    873, 777, 604, 560, 951, 160, 578, 722, 79,  804, 96,  409, 713, 940, 652, 934, 970, 447, 318, 353, 859, 672,
    112, 785, 645, 863, 803, 350, 139, 93,  354, 99,  820, 908, 609, 772, 154, 274, 580, 184, 79,  626, 630, 742,
    653, 282, 762, 623, 680, 81,  927, 626, 789, 125, 411, 521, 938, 300, 821, 78,  343, 175, 128, 250, 170, 774,
    972, 275, 999, 639, 495, 78,  352, 126, 857, 956, 358, 619, 580, 124, 737, 594, 701, 612, 669, 112, 134, 694,
    363, 992, 809, 743, 168, 974, 944, 375, 748, 52,  600, 747, 642, 182, 862, 81,  344, 805, 988, 739, 511, 655,
    814, 334, 249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893, 228, 433, 837, 553, 268, 926, 240, 102, 654,
    459, 51,  686, 754, 806, 760, 493, 403, 415, 394, 687, 700, 946, 670, 656, 610, 738, 392, 760, 799, 887, 653,
    978, 321, 576, 617, 626, 502, 894, 679, 243, 440, 680, 879, 194, 572, 640, 724, 926, 56,  204, 700, 707, 151,
    457, 449, 797, 195, 791, 558, 945, 679, 297, 59,  87,  824, 713, 663, 412, 693, 342, 606, 134, 108, 571, 364,
    631, 212, 174, 643, 304, 329, 343, 97,  430, 751, 497, 314, 983, 374, 822, 928, 140, 206, 73,  263, 980, 736,
    876, 478, 430, 305, 170, 514, 364, 692, 829, 82,  855, 953, 676, 246, 369, 970, 294, 750, 807, 827, 150, 790,
    288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82,  896, 831, 547, 261, 524, 462, 293, 465, 502, 56,
    661, 821, 976, 991, 658, 869, 905, 758, 745, 193, 768, 550, 608, 933, 378, 286, 215, 979, 792, 961, 61,  688,
    793, 644, 986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210, 389, 550, 919, 135, 780, 773, 635, 389,
    707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265, 203, 50,  668, 108, 645, 990, 626, 197, 510, 357,
    358, 850, 858, 364, 936, 638};

// The bits of the input, most significant first: the next bit is the top bit
// of `buf`. Past the end of the input zero bits are added and counted in
// `padding`; having used any of them means the stream was cut short.
struct BitReader {
    uint64_t buf = 0;
    int count = 0;
    int padding = 0;
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    bool ended = false;

    uint32_t peek(int n) const { return uint32_t(buf >> (64 - n)); }
    void skip(int n) {
        buf <<= n;
        count -= n;
    }
    bool past_end() const { return count < padding; }

    // Loads eight bytes when the piece has them: afterwards at least 57 bits
    // are held (the bits below `count` already hold the next bytes' bits,
    // which later loads put in the same places).
    bool refill_fast() {
        if (end - at < 8) return false;
        uint64_t v;
        std::memcpy(&v, at, 8);
        buf |= __builtin_bswap64(v) >> count;
        at += (63 - count) >> 3;
        count |= 56;
        return true;
    }
};

// One Huffman code of a block: `fast` maps the next kFastBits bits to
// symbol | length << 9 (0: a longer code, or none); codes of more bits are
// found from the first code and the count of each length.
struct HuffmanCode {
    uint16_t fast[1 << kFastBits];
    uint32_t first[kMaxCodeLength + 1];
    uint32_t count[kMaxCodeLength + 1];
    uint16_t index[kMaxCodeLength + 1];
    uint16_t symbols[kMaxAlphabet];
    int max_length;

    // Canonical codes in the order of (length, symbol). Lengths that ask for
    // more codes than there is room for keep those that fit, as libbz2's
    // decoder does; codes left unassigned are refused when met.
    void build(const uint8_t* lengths, int alphabet) {
        int per_length[kMaxCodeLength + 1] = {};
        max_length = 0;
        for (int s = 0; s < alphabet; ++s) {
            ++per_length[lengths[s]];
            max_length = std::max<int>(max_length, lengths[s]);
        }
        int next[kMaxCodeLength + 2];
        next[1] = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) next[len + 1] = next[len] + per_length[len];
        for (int len = 1; len <= kMaxCodeLength; ++len) index[len] = uint16_t(next[len]);
        for (int s = 0; s < alphabet; ++s) symbols[next[lengths[s]]++] = uint16_t(s);

        std::fill(std::begin(fast), std::end(fast), uint16_t(0));
        uint32_t code = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) {
            uint32_t room = (uint32_t(1) << len) - code;
            uint32_t n = std::min<uint32_t>(uint32_t(per_length[len]), room);
            first[len] = code;
            count[len] = n;
            if (len <= kFastBits) {
                int span = 1 << (kFastBits - len);
                for (uint32_t k = 0; k < n; ++k) {
                    uint16_t entry = uint16_t(symbols[index[len] + k] | len << 9);
                    std::fill_n(fast + ((code + k) << (kFastBits - len)), span, entry);
                }
            }
            code = (code + n) << 1;
        }
    }

    // The symbol of a code longer than kFastBits in the next 20 bits `window`
    // (high bits first), with its length; length 0 when no code matches.
    uint32_t decode_long(uint32_t window, int& length) const {
        for (int len = kFastBits + 1; len <= max_length; ++len) {
            uint32_t code = window >> (kMaxCodeLength - len);
            if (code - first[len] < count[len]) {
                length = len;
                return symbols[index[len] + (code - first[len])];
            }
        }
        length = 0;
        return 0;
    }
};

// Bytes 0..k of a little-endian 64-bit word.
constexpr uint64_t kLowBytes[8] = {0xff,         0xffff,         0xffffff,         0xffffffff,
                                   0xffffffffff, 0xffffffffffff, 0xffffffffffffff, ~uint64_t(0)};

// Takes the byte at `v` of the move-to-front list to its front. The first 16
// bytes (where nearly every value falls) shift as two 64-bit words.
inline uint8_t move_to_front(uint8_t* list, uint32_t v) {
    uint8_t c = list[v];
    uint64_t w0;
    std::memcpy(&w0, list, 8);
    if (v < 8) {
        uint64_t moved = kLowBytes[v];
        w0 = ((w0 << 8) & moved) | (w0 & ~moved) | c;
    } else if (v < 16) {
        uint64_t w1;
        std::memcpy(&w1, list + 8, 8);
        uint64_t moved = kLowBytes[v - 8];
        w1 = (((w1 << 8) | (w0 >> 56)) & moved) | (w1 & ~moved);
        std::memcpy(list + 8, &w1, 8);
        w0 = (w0 << 8) | c;
    } else {
        std::memmove(list + 1, list, v);
        return list[0] = c;
    }
    std::memcpy(list, &w0, 8);
    return c;
}

// What a block needs beside its words, at the front of the arena block.
struct Tables {
    HuffmanCode codes[kMaxGroups];
    uint8_t selectors[kMaxSelectors];
};

class Bzip2 final : public Decoder {
public:
    Bzip2(ByteSource& source, Arena& arena) : source_(source), arena_(arena) {}
    ~Bzip2() override { arena_.release(memory_); }

    Result<size_t> read(std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            Status step;
            switch (state_) {
                case State::StreamHeader: step = stream_header(); break;
                case State::BlockHeader: step = block_header(); break;
                case State::Output: {
                    Result<size_t> n = emit(out.subspan(done));
                    if (n.ok()) done += *n;
                    else step = std::move(n).take_error();
                    break;
                }
                case State::Done: return done;
                case State::Failed: return fail(error_);
            }
            if (!step.ok()) {
                state_ = State::Failed;
                error_ = step.error();
                return std::move(step).take_error();
            }
        }
        return done;
    }

private:
    enum class State { StreamHeader, BlockHeader, Output, Done, Failed };

    // Input --------------------------------------------------------------

    // Fills the reader past 56 bits, with zero bits once the input has ended
    // (or failed: the failure is answered at the next check).
    void refill_slow(BitReader& in) {
        while (in.count <= 56) {
            if (in.at == in.end) {
                if (!in.ended) {
                    Result<std::span<const uint8_t>> piece = source_.next();
                    if (!piece.ok()) {
                        source_error_ = piece.error();
                        in.ended = true;
                    } else {
                        in.at = piece->data();
                        in.end = piece->data() + piece->size();
                        in.ended = piece->empty();
                    }
                }
                if (in.ended) {
                    in.padding += 8;
                    in.count += 8;
                    continue;
                }
            }
            in.buf |= uint64_t(*in.at++) << (56 - in.count);
            in.count += 8;
        }
    }
    void refill(BitReader& in) {
        if (in.count <= 56 && !in.refill_fast()) {
            BitReader copy = in;  // so that `in` can stay in registers
            refill_slow(copy);
            in = copy;
        }
    }
    // The next n bits (1 to 32); check_input() tells whether they were there.
    uint32_t bits(int n) {
        if (bits_.count < n) refill(bits_);
        uint32_t v = bits_.peek(n);
        bits_.skip(n);
        return v;
    }
    Status check_input() const {
        if (!source_error_.empty()) return fail(source_error_);
        if (bits_.past_end()) return fail(kTruncatedStream);
        return {};
    }
    // Damaged data, unless the bits that told were read past the end.
    Error invalid() const {
        if (!source_error_.empty()) return fail(source_error_);
        return fail(bits_.past_end() ? kTruncatedStream : kInvalid);
    }

    // Whether input is left after the stream that ended (from its next byte on).
    bool more_input() {
        bits_.skip(bits_.count % 8);
        if (bits_.count > bits_.padding || bits_.at != bits_.end) return true;
        if (bits_.ended) return false;
        refill_slow(bits_);
        return bits_.count > bits_.padding;
    }

    // Streams and blocks ---------------------------------------------------

    Status stream_header() {
        // Another stream may follow the one that ended; the first must be there.
        if (streams_ > 0 && !more_input()) {
            state_ = State::Done;
            return {};
        }
        ++streams_;
        for (char expected : {'B', 'Z', 'h'}) {
            uint32_t c = bits(8);
            QM_CHECK(check_input());
            if (c != uint8_t(expected)) return fail(kInvalid);
        }
        uint32_t level = bits(8);
        QM_CHECK(check_input());
        if (level < '1' || level > '9') return fail(kInvalid);
        block_max_ = (level - '0') * kLevelBytes;
        if (block_max_ > words_) {
            arena_.release(memory_);
            memory_ = arena_.allocate(sizeof(Tables) + size_t(block_max_) * sizeof(uint32_t));
            if (!memory_) return fail("Failed to set up the bzip2 decoder");
            tables_ = static_cast<Tables*>(memory_);
            tt_ = reinterpret_cast<uint32_t*>(tables_ + 1);
            words_ = block_max_;
        }
        combined_crc_ = 0;
        state_ = State::BlockHeader;
        return {};
    }

    Status block_header() {
        uint64_t magic = uint64_t(bits(24)) << 24;
        magic |= bits(24);
        uint32_t crc = bits(16) << 16;
        crc |= bits(16);
        QM_CHECK(check_input());
        if (magic == kEndMagic) {
            if (crc != combined_crc_) return fail(kInvalid);
            state_ = State::StreamHeader;
            return {};
        }
        if (magic != kBlockMagic) return fail(kInvalid);
        stored_crc_ = crc;
        randomised_ = bits(1) != 0;
        orig_ptr_ = bits(24);
        QM_CHECK(decode_block());
        state_ = State::Output;
        return {};
    }

    // The block's symbols into tt_, then the chain through them.
    Status decode_block() {
        uint8_t in_use[256];
        int used = 0;
        uint32_t ranges = bits(16);
        for (int i = 0; i < 16; ++i) {
            if (!(ranges & (0x8000u >> i))) continue;
            uint32_t map = bits(16);
            for (int j = 0; j < 16; ++j)
                if (map & (0x8000u >> j)) in_use[used++] = uint8_t(i * 16 + j);
        }
        if (used == 0) return invalid();
        int alphabet = used + 2;

        int groups = int(bits(3));
        if (groups < 2 || groups > kMaxGroups) return invalid();
        int selectors = int(bits(15));
        if (selectors == 0) return invalid();
        uint8_t order[kMaxGroups] = {0, 1, 2, 3, 4, 5};
        for (int i = 0; i < selectors; ++i) {
            int j = 0;
            while (bits(1)) {
                if (++j >= groups) return invalid();
            }
            uint8_t g = order[j];
            std::memmove(order + 1, order, size_t(j));
            order[0] = g;
            if (i < kMaxSelectors) tables_->selectors[i] = g;
        }
        selectors = std::min(selectors, kMaxSelectors);

        for (int t = 0; t < groups; ++t) {
            uint8_t lengths[kMaxAlphabet];
            int len = int(bits(5));
            for (int s = 0; s < alphabet; ++s) {
                for (;;) {
                    if (len < 1 || len > kMaxCodeLength) return invalid();
                    if (!bits(1)) break;
                    len += bits(1) ? -1 : 1;
                }
                lengths[s] = uint8_t(len);
            }
            tables_->codes[t].build(lengths, alphabet);
        }
        QM_CHECK(check_input());

        QM_TRY(uint32_t n, decode_symbols(in_use, used, selectors));
        if (orig_ptr_ >= n) return invalid();

        // Each byte's word gets the index of the word after it in the text:
        // the bytes sorted (stably) are the first column of the sorted rotations.
        uint32_t* tt = tt_;
        uint32_t start[256];
        uint32_t sum = 0;
        for (int c = 0; c < 256; ++c) {
            start[c] = sum;
            sum += byte_counts_[c];
        }
        if (uint64_t(n) * 9 > uint64_t(words_) * 4) {
            for (uint32_t i = 0; i < n; ++i) tt[start[tt[i] & 0xff]++] |= i << 8;
            text_ = nullptr;
            pos_ = tt[orig_ptr_] >> 8;
        } else {
            // Room for a second chain, backwards (each word: the index of the
            // byte before, and the byte), and for the text: each step of the
            // walk waits for the word it reads, so walking both ends at once
            // takes about half the time.
            uint32_t* back = tt + n;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t c = tt[i] & 0xff;
                uint32_t j = start[c]++;
                tt[j] |= i << 8;
                back[i] = j << 8 | c;
            }
            uint8_t* text = reinterpret_cast<uint8_t*>(back + n);
            uint32_t f = tt[orig_ptr_] >> 8;
            uint32_t b = orig_ptr_;
            uint32_t half = n / 2;
            for (uint32_t k = 0; k < half; ++k) {
                uint32_t wf = tt[f];
                uint32_t wb = back[b];
                text[k] = uint8_t(wf);
                text[n - 1 - k] = uint8_t(wb);
                f = wf >> 8;
                b = wb >> 8;
            }
            if (n % 2) text[half] = uint8_t(tt[f]);
            // The backward walk read the text's end only if the chain comes
            // back to orig_ptr_ after n steps, where the two walks meet; when
            // it does not (several loops), the chain is walked forwards.
            bool closed = n % 2 ? f == b : f == tt[b] >> 8;
            text_ = closed ? text : nullptr;
            pos_ = closed ? 0 : tt[orig_ptr_] >> 8;
        }
        left_ = n;
        run_ = 0;
        last_ = 0;
        repeat_ = 0;
        crc_ = 0xffffffffu;
        random_index_ = 0;
        random_left_ = 0;
        return {};
    }

    // Huffman symbols to move-to-front values to bytes (the low 8 bits of
    // tt_'s words), counted per byte; answers the count of bytes.
    Result<uint32_t> decode_symbols(const uint8_t* in_use, int used, int selectors) {
        uint8_t mtf[256] = {};
        std::memcpy(mtf, in_use, size_t(used));
        std::fill(std::begin(byte_counts_), std::end(byte_counts_), 0u);
        const uint32_t end_of_block = uint32_t(used + 1);
        const uint32_t max = block_max_;
        uint32_t* const tt = tt_;
        uint32_t n = 0;
        uint32_t run = 0;     // zeros of a RUNA/RUNB run so far
        uint32_t weight = 1;  // of its next digit
        BitReader in = bits_;
        for (int group = 0;; ++group) {
            if (group >= selectors) {
                bits_ = in;
                return invalid();
            }
            const HuffmanCode& code = tables_->codes[tables_->selectors[group]];
            for (int k = 0; k < kGroupSize; ++k) {
                if (in.count < kMaxCodeLength) refill(in);
                uint32_t entry = code.fast[in.peek(kFastBits)];
                uint32_t sym = entry & 511;
                int length = int(entry >> 9);
                if (length == 0) {
                    sym = code.decode_long(in.peek(kMaxCodeLength), length);
                    if (length == 0) {
                        // Unassigned; libbz2 needs 21 bits to say so.
                        refill(in);
                        bits_ = in;
                        if (!source_error_.empty()) return fail(source_error_);
                        if (in.count - in.padding <= kMaxCodeLength) return fail(kTruncatedStream);
                        return fail(kInvalid);
                    }
                }
                in.skip(length);
                if (sym <= 1) {  // RUNA adds the digit's weight, RUNB twice it
                    run += weight << sym;
                    weight <<= 1;
                    if (run > max - n) {
                        bits_ = in;
                        return invalid();
                    }
                    continue;
                }
                if (run > 0) {
                    uint8_t c = mtf[0];
                    std::fill_n(tt + n, run, uint32_t(c));
                    byte_counts_[c] += run;
                    n += run;
                    run = 0;
                }
                weight = 1;
                if (sym == end_of_block) {
                    bits_ = in;
                    QM_CHECK(check_input());
                    return n;
                }
                if (n >= max) {
                    bits_ = in;
                    return invalid();
                }
                uint8_t c = move_to_front(mtf, sym - 1);
                tt[n++] = c;
                ++byte_counts_[c];
            }
            if (in.past_end()) {
                bits_ = in;
                return invalid();
            }
        }
    }

    // Output ---------------------------------------------------------------

    Result<size_t> emit(std::span<uint8_t> out) {
        uint8_t* o = out.data();
        uint8_t* const end = o + out.size();
        if (text_) o = randomised_ ? expand<true, true>(o, end) : expand<false, true>(o, end);
        else o = randomised_ ? expand<true, false>(o, end) : expand<false, false>(o, end);
        crc_ = crc_update(crc_, out.data(), size_t(o - out.data()));
        if (left_ == 0 && repeat_ == 0) {
            // Four equal bytes are always followed by their count.
            if (run_ == 4) return invalid();
            if (~crc_ != stored_crc_) return invalid();
            combined_crc_ = ((combined_crc_ << 1) | (combined_crc_ >> 31)) ^ stored_crc_;
            state_ = State::BlockHeader;
        }
        return size_t(o - out.data());
    }

    // The bytes of the text (text_ or the chain) from pos_ on, each fourth
    // equal byte in a row followed by a count of more copies, into [o, end);
    // answers where it stopped.
    template <bool Randomised, bool Text>
    uint8_t* expand(uint8_t* o, uint8_t* const end) {
        const uint32_t* const tt = tt_;
        const uint8_t* const text = text_;
        uint32_t pos = pos_;
        uint32_t left = left_;
        uint32_t run = run_;
        uint32_t last = last_;
        auto next = [&] {
            --left;
            uint32_t b;
            if constexpr (Text) {
                b = text[pos++];
            } else {
                uint32_t word = tt[pos];
                pos = word >> 8;
                b = word & 0xff;
            }
            if constexpr (Randomised) {
                if (random_left_ == 0) {
                    random_left_ = kRandomGaps[random_index_];
                    random_index_ = (random_index_ + 1) % 512;
                }
                if (--random_left_ == 1) b ^= 1;
            }
            return b;
        };
        if (repeat_ > 0) {
            uint32_t k = std::min<uint32_t>(repeat_, uint32_t(end - o));
            std::memset(o, int(last), k);
            o += k;
            repeat_ -= k;
        }
        // Room for a whole count of copies.
        while (left > 0 && end - o > 256) {
            uint32_t b = next();
            if (run == 4) {
                std::memset(o, int(last), b);
                o += b;
                run = 0;
                continue;
            }
            *o++ = uint8_t(b);
            run = b == last ? run + 1 : 1;
            last = b;
        }
        while (left > 0 && o < end && repeat_ == 0) {
            uint32_t b = next();
            if (run == 4) {
                uint32_t k = std::min<uint32_t>(b, uint32_t(end - o));
                std::memset(o, int(last), k);
                o += k;
                repeat_ = b - k;
                run = 0;
                continue;
            }
            *o++ = uint8_t(b);
            run = b == last ? run + 1 : 1;
            last = b;
        }
        pos_ = pos;
        left_ = left;
        run_ = run;
        last_ = last;
        return o;
    }

    ByteSource& source_;
    Arena& arena_;
    BitReader bits_;
    std::string source_error_;
    State state_ = State::StreamHeader;
    std::string error_;
    int streams_ = 0;

    void* memory_ = nullptr;  // Tables, then words_ words
    Tables* tables_ = nullptr;
    uint32_t* tt_ = nullptr;
    uint32_t words_ = 0;
    const uint8_t* text_ = nullptr;  // the block's text when it was walked whole
    uint32_t block_max_ = 0;
    uint32_t combined_crc_ = 0;

    uint32_t byte_counts_[256];
    uint32_t stored_crc_ = 0;
    bool randomised_ = false;
    uint32_t orig_ptr_ = 0;

    // Where the output of the block stands.
    uint32_t pos_ = 0;  // in text_, or the chain's next word
    uint32_t left_ = 0;
    uint32_t run_ = 0;   // equal bytes in a row before pos_
    uint32_t last_ = 0;  // the last of them
    uint32_t repeat_ = 0;  // copies of last_ still owed
    uint32_t crc_ = 0;
    uint32_t random_index_ = 0;
    uint32_t random_left_ = 0;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2(ByteSource& source, Arena& arena) {
    return std::unique_ptr<Decoder>(std::make_unique<Bzip2>(source, arena));
}

}  // namespace qm::decompress
