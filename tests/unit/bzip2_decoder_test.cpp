// Our bzip2 decoder against libbz2: what libbz2 writes decodes byte for byte,
// however the input and output are cut; damaged and cut streams answer an
// error (or, where the damage leaves a valid stream, libbz2's answer).
#include <gtest/gtest.h>

#include <random>

#include "bzip2_reference.hpp"

namespace {

using qm::decompress::Arena;
using qmtest::Bzip2Block;
using qmtest::bytes_of;
using qmtest::libbz2_compress;
using qmtest::libbz2_decode;
using qmtest::our_decode;
using qmtest::take_libbz2_crcs;

std::string random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() % unsigned(alphabet));
    return s;
}

std::string text(size_t n) {
    static const char* const kWords[] = {"the ", "of ", "bzip2 ", "and ", "block ", "sorting\n", "a ", "Huffman, ",
                                         "move ", "to ", "front. ", "run "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += kWords[rng() % 12];
    s.resize(n);
    return s;
}

// Runs of every length around the count byte's limits, in turn with other bytes.
std::string runs() {
    std::string s;
    for (int len : {1, 2, 3, 4, 5, 6, 7, 8, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 1000, 5000}) {
        s.append(size_t(len), char('a' + len % 7));
        s.append(size_t(len), char(len & 0xff));
    }
    return s;
}

std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    for (int i = 0; i < 256; ++i) s.append(size_t(i % 9 + 1), char(255 - i));
    return s;
}

TEST(Bzip2Decoder, DecodesWhatLibbz2WritesAtEveryLevel) {
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"four equal", "aaaa"},
        {"five equal", "aaaaa"},
        {"four equal twice", "bbbbbbbb"},
        {"300 equal", std::string(300, 'q')},
        {"runs", runs()},
        {"all byte values", all_bytes()},
        {"random", random_bytes(150000, 1)},
        {"four letters", random_bytes(120000, 2, 4)},
        {"text", text(250000)},
        {"zeros", std::string(1'000'000, '\0')},
    };
    Arena arena;
    for (const Case& c : cases) {
        for (int level = 1; level <= 9; ++level) {
            std::string packed = libbz2_compress(c.data, level);
            qm::Result<std::string> got = our_decode(bytes_of(packed), arena);
            ASSERT_TRUE(got.ok()) << c.name << " level " << level << ": " << got.error();
            EXPECT_TRUE(*got == c.data) << c.name << " level " << level;
        }
    }
}

TEST(Bzip2Decoder, SizesAroundTheBlockLimit) {
    // Level 1 blocks hold 100000 bytes before the final run-length step.
    Arena arena;
    for (size_t size : {99980, 99981, 99982, 99999, 100000, 100001, 100020, 200000, 300017}) {
        for (int alphabet : {256, 2}) {
            std::string data = random_bytes(size, uint32_t(size), alphabet);
            std::string packed = libbz2_compress(data, 1);
            qm::Result<std::string> got = our_decode(bytes_of(packed), arena);
            ASSERT_TRUE(got.ok()) << size << ": " << got.error();
            EXPECT_TRUE(*got == data) << size << " alphabet " << alphabet;
        }
    }
    // Runs that the block limit cuts.
    std::string data = std::string(99990, 'r') + runs() + std::string(150000, 's');
    std::string packed = libbz2_compress(data, 1);
    qm::Result<std::string> got = our_decode(bytes_of(packed), arena);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(*got == data);
}

TEST(Bzip2Decoder, InputAndOutputInSmallAndOddPieces) {
    std::string data = text(40000) + runs() + random_bytes(3000, 3);
    std::string packed = libbz2_compress(data, 1) + libbz2_compress(runs(), 2);
    data += runs();
    Arena arena;
    for (size_t in_piece : {1, 2, 3, 7, 8, 9, 13, 4096, 65536}) {
        for (size_t out_piece : {1, 2, 5, 255, 256, 257, 4099}) {
            qm::Result<std::string> got = our_decode(bytes_of(packed), arena, in_piece, out_piece);
            ASSERT_TRUE(got.ok()) << in_piece << "/" << out_piece << ": " << got.error();
            EXPECT_TRUE(*got == data) << in_piece << "/" << out_piece;
        }
    }
}

TEST(Bzip2Decoder, StreamsOneAfterAnother) {
    std::string a = libbz2_compress("first stream\n", 9);
    std::string b = libbz2_compress(std::string(1000, 'b'), 1);
    std::string empty = libbz2_compress("", 5);
    struct Case {
        const char* name;
        std::string packed;
    } cases[] = {
        {"two streams", a + b},
        {"an empty stream between", a + empty + b},
        {"a lower level after a higher", b + a + b},
        {"bytes after the stream", a + "garbage"},
        {"a zero byte after the stream", a + std::string(1, '\0')},
        {"a stream cut short after another", a + b.substr(0, b.size() - 1)},
        {"only the start of a header after a stream", a + "BZ"},
        {"nothing", ""},
        {"a level of 0", "BZh0"},
        {"not bzip2", "PK\3\4 not a stream"},
    };
    Arena arena;
    for (const Case& c : cases) {
        std::optional<std::string> expected = libbz2_decode(bytes_of(c.packed));
        for (size_t piece : {1, 5, 65536}) {
            qm::Result<std::string> got = our_decode(bytes_of(c.packed), arena, piece, 7);
            ASSERT_EQ(got.ok(), expected.has_value()) << c.name << " piece " << piece;
            if (got.ok()) {
                EXPECT_TRUE(*got == *expected) << c.name;
            }
        }
    }
}

void put_bits(std::string& s, size_t bit, int n, uint64_t value) {
    for (int i = 0; i < n; ++i) {
        size_t at = bit + size_t(i);
        auto mask = uint8_t(0x80 >> (at % 8));
        if ((value >> (n - 1 - i)) & 1) s[at / 8] = char(uint8_t(s[at / 8]) | mask);
        else s[at / 8] = char(uint8_t(s[at / 8]) & ~mask);
    }
}

uint64_t get_bits(const std::string& s, size_t bit, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | ((uint8_t(s[(bit + size_t(i)) / 8]) >> (7 - (bit + size_t(i)) % 8)) & 1);
    return v;
}

TEST(Bzip2Decoder, RandomisedBlocksAsLibbz2ReadsThem) {
    // No encoder of today writes the old randomised form; set the flag of a
    // one-block stream and give it the CRCs of what libbz2 then decodes.
    std::string data = text(5000) + runs();
    std::string packed = libbz2_compress(data, 1);
    put_bits(packed, 14 * 8, 1, 1);  // after "BZh1", the block magic and its CRC
    // libbz2 writes the block's bytes before it finds the CRC wrong.
    std::string flipped = qmtest::libbz2_written(bytes_of(packed));
    ASSERT_FALSE(libbz2_decode(bytes_of(packed)).has_value());
    ASSERT_FALSE(flipped.empty());
    ASSERT_NE(flipped, data);
    size_t end_magic = packed.size() * 8 - 80;
    while (get_bits(packed, end_magic, 48) != 0x177245385090) --end_magic;
    uint32_t crc = qmtest::bzip2_crc(flipped);
    put_bits(packed, 10 * 8, 32, crc);
    put_bits(packed, end_magic + 48, 32, crc);  // the stream's CRC of one block's CRC

    std::optional<std::string> expected = libbz2_decode(bytes_of(packed));
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(*expected, flipped);
    Arena arena;
    for (size_t out_piece : {1, 3, 65536}) {
        qm::Result<std::string> got = our_decode(bytes_of(packed), arena, 65536, out_piece);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_TRUE(*got == flipped);
    }
}

// Blocks whose rows undo into several loops (no encoder writes them): libbz2
// follows the chain from origPtr for as many steps as the block has bytes,
// round its loop again where that loop is shorter, and checks the CRC of
// what that gives.

// How many loops a block's rows form: each row's next row is where its byte
// goes when the bytes are sorted stably.
int loop_count(std::string_view last_column) {
    size_t start[257] = {};
    for (unsigned char c : last_column) ++start[c + 1];
    for (int c = 0; c < 256; ++c) start[c + 1] += start[c];
    std::vector<uint32_t> next(last_column.size());
    for (uint32_t i = 0; i < last_column.size(); ++i) next[start[uint8_t(last_column[i])]++] = i;
    std::vector<bool> seen(next.size());
    int loops = 0;
    for (uint32_t i = 0; i < next.size(); ++i) {
        if (seen[i]) continue;
        ++loops;
        for (uint32_t j = i; !seen[j]; j = next[j]) seen[j] = true;
    }
    return loops;
}

TEST(Bzip2Decoder, ALoopShorterThanTheBlockIsWalkedRoundAsLibbz2Does) {
    // "aba" from row 1: rows 1 and 2 form a loop, row 0 one of its own. The
    // walk reads a, b, then a again; walked from both ends the text would
    // end in b.
    ASSERT_EQ(loop_count("aba"), 2);
    struct Case {
        const char* name;
        std::string crc_of;  // the text whose CRC the block stores
        std::optional<std::string> libbz2;
    } cases[] = {
        {"the CRC of the forward walk", "aba", "aba"},
        {"the CRC of the walk from both ends", "abb", std::nullopt},
    };
    Arena arena;
    for (const Case& c : cases) {
        Bzip2Block block{"aba", 1, qmtest::bzip2_crc(c.crc_of)};
        std::string packed = qmtest::bzip2_stream(std::span(&block, 1), 1);
        ASSERT_EQ(libbz2_decode(bytes_of(packed)), c.libbz2) << c.name;
        for (size_t out_piece : {1, 2, 65536}) {
            qm::Result<std::string> got = our_decode(bytes_of(packed), arena, 3, out_piece);
            std::optional<std::string> answer;
            if (got.ok()) answer = *got;
            EXPECT_EQ(answer, c.libbz2) << c.name << " (" << packed.size() << " bytes)";
        }
    }
}

TEST(Bzip2Decoder, BlocksOfSeveralLoopsFromEveryStartAsLibbz2ReadsThem) {
    // Each block from every start row (or every `step`th), its CRC that of
    // the text libbz2 reads, alone and followed by the block from the next
    // start, plain and randomised.
    struct Case {
        const char* name;
        std::string last_column;
        int level;
        uint32_t step;
        bool libbz2_reads;  // some of them
    } cases[] = {
        {"loops of two and one", "aba", 1, 1, true},
        {"loops of three and two", "baacb", 1, 1, true},
        {"loops of four and two", "baaacb", 1, 1, true},
        {"two loops of two, which read alike from both ends", "bbaa", 1, 1, true},
        {"loops of one: three copies of the start's byte", "abc", 1, 1, true},
        {"loops of one: four equal bytes and the count past the end", "abcd", 1, 1, false},
        {"loops of one: four equal bytes and a count", "abcde", 1, 1, true},
        {"two byte values", random_bytes(40, 5, 2), 1, 1, true},
        {"all byte values", random_bytes(700, 6), 1, 1, true},
        {"walked from both ends", random_bytes(30000, 7, 4), 1, 2999, true},
        {"walked from both ends at level 9", random_bytes(90001, 8, 3), 9, 8999, true},
        {"walked along the chain", random_bytes(60000, 9, 4), 1, 5999, true},
    };
    Arena arena;
    for (const Case& c : cases) {
        ASSERT_GT(loop_count(c.last_column), 1) << c.name;
        const auto n = uint32_t(c.last_column.size());
        int read = 0;
        for (uint32_t start = 0; start < n; start += c.step) {
            for (bool randomised : {false, true}) {
                Bzip2Block blocks[] = {{c.last_column, start, 0, randomised},
                                       {c.last_column, (start + 1) % n, 0, randomised}};
                take_libbz2_crcs(blocks, c.level);
                for (size_t count : {1, 2}) {
                    std::string packed = qmtest::bzip2_stream(std::span(blocks, count), c.level);
                    std::optional<std::string> expected = libbz2_decode(bytes_of(packed));
                    read += expected.has_value();
                    for (size_t out_piece : {size_t(7), size_t(65536)}) {
                        qm::Result<std::string> got = our_decode(bytes_of(packed), arena, 4096, out_piece);
                        ASSERT_EQ(got.ok(), expected.has_value())
                            << c.name << " from " << start << (randomised ? " randomised, " : ", ") << count
                            << " blocks" << (got.ok() ? "" : ": " + got.error());
                        if (got.ok()) {
                            ASSERT_TRUE(*got == *expected) << c.name << " from " << start;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(read > 0, c.libbz2_reads) << c.name;
    }
}

TEST(Bzip2Decoder, DamagedStreamsAnswerAnErrorOrLibbz2sAnswer) {
    // Bits flipped in turn: every bit of a small stream followed by another,
    // and every 401st of two blocks.
    struct Case {
        const char* name;
        std::string packed;
        size_t step;
    } cases[] = {
        {"one block and a stream", libbz2_compress(text(2500) + runs().substr(0, 700), 1) + libbz2_compress("end", 1), 1},
        {"two blocks", libbz2_compress(random_bytes(99000, 4, 3) + text(3000), 1), 401},
    };
    Arena arena;
    for (const Case& c : cases) {
        int errors = 0;
        for (size_t bit = 0; bit < c.packed.size() * 8; bit += c.step) {
            std::string damaged = c.packed;
            damaged[bit / 8] = char(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
            std::optional<std::string> expected = libbz2_decode(bytes_of(damaged));
            qm::Result<std::string> got = our_decode(bytes_of(damaged), arena, 4096, 1000);
            ASSERT_EQ(got.ok(), expected.has_value()) << c.name << " bit " << bit << ": " << (got.ok() ? "" : got.error());
            if (got.ok()) {
                ASSERT_TRUE(*got == *expected) << c.name << " bit " << bit;
            } else {
                ++errors;
            }
        }
        EXPECT_GT(errors, 0) << c.name;
    }
}

TEST(Bzip2Decoder, StreamsCutShortAnswerSo) {
    std::string packed = libbz2_compress(text(3000) + runs(), 1) + libbz2_compress("second", 1);
    size_t first_end = libbz2_compress(text(3000) + runs(), 1).size();
    Arena arena;
    for (size_t size = 0; size < packed.size(); ++size) {
        if (size == first_end) continue;  // a whole first stream
        qm::Result<std::string> got = our_decode(bytes_of(std::string_view(packed).substr(0, size)), arena, 3, 100);
        ASSERT_FALSE(got.ok()) << size;
        EXPECT_EQ(got.error(), qm::decompress::kTruncatedStream) << size;
    }
}

}  // namespace
