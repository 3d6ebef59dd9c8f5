// Our Deflate64 decoder on streams written here, symbol by symbol, with
// known output: stored, fixed and dynamic blocks (random complete codes up
// to 15 bits, the longest length and distance codes), however the input and
// output are cut; hand-made damaged streams are refused. The reference decoder
// that the fuzz target compares with must read the same streams the same way.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "deflate64_reference.hpp"

namespace {

using qm::decompress::Arena;
using qmtest::Inflated;
using qmtest::our_inflate;
using qmtest::reference_inflate;

using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
    void put(uint32_t value, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i, ++count_) {
            if (count_ % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (count_ % 8));
        }
    }
    void code(uint32_t code, int len) {  // Huffman codes: most significant bit first
        for (int i = len - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
    void align() { count_ = (count_ + 7) / 8 * 8; }
    Bytes bytes;

private:
    size_t count_ = 0;
};

// Deflate64's length and distance symbols: base and extra bits.
struct Range {
    uint32_t base;
    int extra;
};
Range length_range(int sym) {  // 257..285
    static constexpr uint32_t kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
    static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
    return {kBase[sym - 257], kExtra[sym - 257]};
}
Range distance_range(int sym) {
    static constexpr uint32_t kBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    return {kBase[sym], sym < 4 ? 0 : sym / 2 - 1};
}

// Canonical codes of a set of lengths.
std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    for (int len = 1; len < 16; ++len) next[len] = (next[len - 1] + uint32_t(count[len - 1])) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// A complete prefix code with `leaves` codes of at most `max_len` bits, in
// random order: leaves split at random, often the deepest, so long codes come.
std::vector<int> complete_lengths(std::mt19937& rng, size_t leaves, int max_len) {
    std::vector<int> depth{0};
    while (depth.size() < leaves) {
        size_t k = rng() % 2 ? depth.size() - 1 : rng() % depth.size();
        while (depth[k] >= max_len) k = rng() % depth.size();
        ++depth[k];
        depth.push_back(depth[k]);
    }
    std::shuffle(depth.begin(), depth.end(), rng);
    return depth;
}

// One symbol of a block: a literal, or a match given by its symbols and extra bits.
struct Token {
    int sym;  // literal, or 257..285
    uint32_t length_extra = 0;
    int dist_sym = 0;
    uint32_t dist_extra = 0;
};

// One item of a dynamic block's code lengths: a length (0 to 15) or a repeat
// (16, 17, 18) with its extra bits.
struct LengthItem {
    int sym;
    uint32_t extra = 0;
    int bits = 0;
};

// Writes streams and keeps the output they must decode to.
class StreamWriter {
public:
    explicit StreamWriter(uint32_t seed) : rng_(seed) {}

    void stored(size_t n, bool last) {
        w_.put(last, 1);
        w_.put(0, 2);
        w_.align();
        w_.put(uint32_t(n), 16);
        w_.put(uint32_t(n) ^ 0xffff, 16);
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = uint8_t(rng_() % 7 + 'a');
            w_.put(b, 8);
            out_.push_back(char(b));
        }
    }

    void fixed(const std::vector<Token>& tokens, bool last) {
        std::vector<int> lit(288), dist(32, 5);
        for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        w_.put(last, 1);
        w_.put(1, 2);
        symbols(tokens, lit, dist);
    }

    // A dynamic block with random complete codes over the symbols the tokens
    // use, the end of block and `more` others.
    void dynamic(const std::vector<Token>& tokens, bool last, int more) {
        std::set<int> lit_used{256}, dist_used;
        for (const Token& t : tokens) {
            lit_used.insert(t.sym);
            if (t.sym > 256) dist_used.insert(t.dist_sym);
        }
        for (int i = 0; i < more; ++i) {
            lit_used.insert(int(rng_() % 286));
            dist_used.insert(int(rng_() % 32));
        }
        while (lit_used.size() < 2) lit_used.insert(int(rng_() % 256));
        while (dist_used.size() < 2) dist_used.insert(int(rng_() % 32));
        std::vector<int> lit(size_t(std::max(257, *lit_used.rbegin() + 1))), dist(size_t(*dist_used.rbegin() + 1));
        auto assign = [&](const std::set<int>& used, std::vector<int>& lengths) {
            std::vector<int> l = complete_lengths(rng_, used.size(), 15);
            size_t k = 0;
            for (int sym : used) lengths[size_t(sym)] = l[k++];
        };
        assign(lit_used, lit);
        assign(dist_used, dist);

        // The code lengths, with runs written as repeats (16, 17, 18).
        std::vector<int> all(lit);
        all.insert(all.end(), dist.begin(), dist.end());
        std::vector<LengthItem> items;
        for (size_t i = 0; i < all.size();) {
            size_t run = 1;
            while (i + run < all.size() && all[i + run] == all[i]) ++run;
            if (all[i] == 0 && run >= 11) {
                run = std::min<size_t>(run, 138);
                items.push_back({18, uint32_t(run - 11), 7});
            } else if (all[i] == 0 && run >= 3) {
                run = std::min<size_t>(run, 10);
                items.push_back({17, uint32_t(run - 3), 3});
            } else if (i > 0 && all[i - 1] == all[i] && run >= 3) {
                run = std::min<size_t>(run, 6);
                items.push_back({16, uint32_t(run - 3), 2});
            } else {
                run = 1;
                items.push_back({all[i], 0, 0});
            }
            i += run;
        }
        dynamic_header(last, int(lit.size()), int(dist.size()), complete_lengths(rng_, 19, 7), items);
        symbols(tokens, lit, dist);
    }

    // A dynamic block's header: the code-length code (all 19 lengths given)
    // and the items through it.
    void dynamic_header(bool last, int hlit, int hdist, const std::vector<int>& cl,
                        const std::vector<LengthItem>& items) {
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<uint32_t> cl_codes = canonical(cl);
        w_.put(last, 1);
        w_.put(2, 2);
        w_.put(uint32_t(hlit - 257), 5);
        w_.put(uint32_t(hdist - 1), 5);
        w_.put(15, 4);
        for (int s : kOrder) w_.put(uint32_t(cl[size_t(s)]), 3);
        for (const LengthItem& it : items) {
            w_.code(cl_codes[size_t(it.sym)], cl[size_t(it.sym)]);
            w_.put(it.extra, it.bits);
        }
    }

    // Random tokens: literals, and matches reaching back as far as the output
    // allows, the longest length code among them.
    std::vector<Token> tokens(size_t n) {
        std::vector<Token> t;
        size_t written = out_.size();
        for (size_t i = 0; i < n; ++i) {
            if (written == 0 || rng_() % 3 == 0) {
                t.push_back({int(rng_() % 256)});
                ++written;
                continue;
            }
            Token m;
            m.sym = 257 + int(rng_() % 29);
            Range lr = length_range(m.sym);
            // Mostly short; now and then as long as the code allows.
            uint32_t longest = (1u << lr.extra) - 1;
            m.length_extra = std::min(longest, uint32_t(rng_() % (rng_() % 16 ? 64u : longest + 1)));
            size_t reach = std::min<size_t>(written, 65536);
            size_t distance = rng_() % 2 ? 1 + rng_() % std::min<size_t>(reach, 40) : 1 + rng_() % reach;
            m.dist_sym = 31;
            while (distance_range(m.dist_sym).base > distance) --m.dist_sym;
            m.dist_extra = uint32_t(distance - distance_range(m.dist_sym).base);
            written += lr.base + m.length_extra;
            t.push_back(m);
        }
        return t;
    }

    Bytes stream() const { return w_.bytes; }
    const std::string& output() const { return out_; }
    std::mt19937& rng() { return rng_; }
    void raw(uint32_t value, int bits) { w_.put(value, bits); }
    void code(uint32_t code, int len) { w_.code(code, len); }

private:
    void symbols(const std::vector<Token>& tokens, const std::vector<int>& lit, const std::vector<int>& dist) {
        std::vector<uint32_t> lc = canonical(lit), dc = canonical(dist);
        for (const Token& t : tokens) {
            w_.code(lc[size_t(t.sym)], lit[size_t(t.sym)]);
            if (t.sym < 256) {
                out_.push_back(char(t.sym));
                continue;
            }
            Range lr = length_range(t.sym);
            w_.put(t.length_extra, lr.extra);
            w_.code(dc[size_t(t.dist_sym)], dist[size_t(t.dist_sym)]);
            Range dr = distance_range(t.dist_sym);
            w_.put(t.dist_extra, dr.extra);
            size_t length = lr.base + t.length_extra, distance = dr.base + t.dist_extra;
            for (size_t i = 0; i < length; ++i) out_.push_back(out_[out_.size() - distance]);
        }
        w_.code(lc[256], lit[256]);
    }

    std::mt19937 rng_;
    BitWriter w_;
    std::string out_;
};

// Input pieces and output reads of these sizes; the whole stream at once last.
constexpr std::pair<size_t, size_t> kCuts[] = {{1, 1}, {3, 777}, {4096, 1}, {70000, 65536}, {SIZE_MAX, 100000}};

TEST(Deflate64Decoder, RandomStreamsDecodeAsWritten) {
    Arena arena;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        StreamWriter w(seed);
        // Short streams, then long ones whose matches reach back 64 KiB
        // across the decoder's moves of its history.
        size_t blocks = seed <= 6 ? 3 : 10;
        for (size_t b = 0; b < blocks; ++b) {
            bool last = b + 1 == blocks;
            size_t n = seed <= 6 ? 1 + w.rng()() % 200 : 2000 + w.rng()() % 6000;
            switch (w.rng()() % 5) {
                case 0: w.stored(w.rng()() % 300, last); break;
                case 1: w.fixed(w.tokens(n), last); break;
                default: w.dynamic(w.tokens(n), last, int(w.rng()() % 300)); break;
            }
        }
        Bytes s = w.stream();
        Inflated expected{Inflated::End::Done, w.output()};
        ASSERT_EQ(reference_inflate(s, true), expected) << "seed " << seed;
        for (auto [in_piece, out_piece] : kCuts) {
            if (seed > 6 && in_piece < 4096) continue;  // slow, and the short streams cover them
            ASSERT_EQ(our_inflate(s, arena, in_piece, out_piece), expected)
                << "seed " << seed << ", pieces of " << in_piece << ", reads of " << out_piece;
        }
        // Every stream cut short is refused.
        for (size_t cut = 0; cut < s.size(); cut += seed <= 6 ? 1 : s.size() / 30) {
            Bytes part(s.begin(), s.begin() + ptrdiff_t(cut));
            ASSERT_EQ(our_inflate(part, arena, 7, 4096).end, Inflated::End::Failed) << "seed " << seed << ", cut " << cut;
        }
    }
}

// Hand-made streams at the edges of the format: what each decodes to, or
// nothing (refused).
TEST(Deflate64Decoder, EdgeStreams) {
    struct Case {
        std::string name;
        Bytes stream;
        std::optional<std::string> out;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, bool valid, auto write) {
        StreamWriter w(5);
        write(w);
        cases.push_back({name, w.stream(), valid ? std::optional(w.output()) : std::nullopt});
    };
    auto lit = [](int c) { return Token{c}; };
    auto match = [](int sym, uint32_t extra, int dsym, uint32_t dextra) { return Token{sym, extra, dsym, dextra}; };

    add("empty stored block", true, [](StreamWriter& w) { w.stored(0, true); });
    add("longest match: code 285, 16 extra bits", true,
        [&](StreamWriter& w) { w.fixed({lit('a'), match(285, 0xffff, 0, 0), lit('b')}, true); });
    add("farthest distance: code 31 reaching 64 KiB back", true, [&](StreamWriter& w) {
        w.stored(65535, false);
        w.fixed({lit('z'), match(285, 0xffff, 31, 16383), match(285, 100, 30, 0)}, true);
    });
    add("a distance one byte beyond the output", false, [&](StreamWriter& w) {
        w.stored(65535, false);
        w.fixed({match(285, 5, 31, 16383)}, true);
    });
    add("a match before any output", false, [&](StreamWriter& w) { w.fixed({match(257, 0, 0, 0)}, true); });
    add("a stored length not matching its complement", false, [](StreamWriter& w) {
        w.raw(1, 8);  // last block, stored, to the byte's end
        w.raw(3, 16);
        w.raw(3, 16);
        w.raw(0x616161, 24);
    });
    add("block type 3", false, [](StreamWriter& w) {
        w.raw(7, 3);
        w.raw(0, 29);
    });
    add("the fixed code's symbol 286", false, [](StreamWriter& w) {
        w.raw(3, 3);
        w.code(0xc6, 8);  // 280 to 287 are 11000000 and up
        w.raw(0, 32);
    });

    // Dynamic blocks written item by item through a code-length code of 5-bit
    // codes (incomplete, which is allowed), then `tail`.
    auto dynamic = [&](const char* name, int hlit, int hdist, const std::vector<LengthItem>& items, uint32_t tail,
                       std::optional<std::string> out) {
        StreamWriter w(5);
        w.dynamic_header(true, hlit, hdist, std::vector<int>(19, 5), items);
        w.raw(tail, 32);
        cases.push_back({name, w.stream(), out});
    };
    // Code lengths one by one: `count` of them, those not given 0.
    auto lengths = [](std::map<int, int> given, int count = 258) {
        std::vector<LengthItem> items;
        for (int s = 0; s < count; ++s) items.push_back({given.count(s) ? given[s] : 0});
        return items;
    };
    // 'a' and the end of block one bit each (0 and 1), one distance code:
    // a, a, end. Each refused stream below would read so but for its fault.
    const std::map<int, int> two{{'a', 1}, {256, 1}, {257, 1}};
    dynamic("two one-bit codes", 257, 1, lengths(two), 0b100, "aa");
    dynamic("an over-subscribed code", 257, 1, lengths({{'a', 1}, {'b', 1}, {256, 1}, {257, 1}}), 0b100, {});
    dynamic("no end-of-block code", 257, 1, lengths({{'a', 1}, {'b', 1}, {257, 1}}), 0, {});
    // 'a' is 0 and the end of block 10; 11 starts no code.
    dynamic("an incomplete code where it has codes", 257, 1, lengths({{'a', 1}, {256, 2}, {257, 1}}), 0b010, "a");
    dynamic("an incomplete code's unused bits", 257, 1, lengths({{'a', 1}, {256, 2}, {257, 1}}), 0b110, {});
    dynamic("287 literal and length codes", 287, 1, lengths({{'a', 1}, {256, 1}, {287, 1}}, 288), 0b100, {});
    std::vector<LengthItem> repeat_first = lengths(two);
    repeat_first.erase(repeat_first.begin(), repeat_first.begin() + 3);
    repeat_first.insert(repeat_first.begin(), LengthItem{16, 0, 2});  // the first three lengths (0) as a repeat
    dynamic("a repeat with nothing before it", 257, 1, repeat_first, 0b100, {});
    std::vector<LengthItem> run_past = lengths(two);
    run_past.back() = LengthItem{16, 0, 2};  // the distance code's length as three
    dynamic("a run past the last length", 257, 1, run_past, 0b100, {});

    Arena arena;
    for (Case& c : cases) {
        // Bytes after the last block are left unread; here they let the
        // decoder's fast loop see the stream as well.
        c.stream.resize(c.stream.size() + 64, 0xa5);
        Inflated want = c.out ? Inflated{Inflated::End::Done, *c.out} : Inflated{};
        EXPECT_EQ(reference_inflate(c.stream, true), want) << c.name;
        for (auto [in_piece, out_piece] : kCuts) {
            Inflated got = our_inflate(c.stream, arena, in_piece, out_piece);
            EXPECT_EQ(got.end, want.end) << c.name << ", pieces of " << in_piece;
            if (c.out) {
                EXPECT_EQ(got.out, *c.out) << c.name << ", pieces of " << in_piece;
            }
        }
    }
}

}  // namespace
