// Our Deflate64 decoder beside two other answers, for the tests and the fuzz
// target: a plain reference decoder (one bit at a time, codes found by
// counting, as the format describes them, no tables), which reads Deflate64
// or plain deflate, and zlib's raw inflater, which reads plain deflate.
// Every decoder stops once it has `limit` bytes, answering those.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "piece_source.hpp"
#include "thelib/archive/decompress.hpp"

namespace qmtest {

struct Inflated {
    enum class End { Done, Failed, Limit };
    End end = End::Failed;
    std::string out;          // cut at the limit; after a failure, what came before it
    bool wide_codes = false;  // the reference read length code 285 or distance code 30 or 31
    // The same end, and the same output unless both failed.
    bool operator==(const Inflated& o) const { return end == o.end && (end == End::Failed || out == o.out); }
};

namespace reference_detail {

struct Bad {};  // thrown and caught inside reference_inflate only

class Reference {
public:
    Reference(std::span<const uint8_t> in, bool deflate64, size_t limit)
        : in_(in), deflate64_(deflate64), limit_(limit) {}

    Inflated run() {
        Inflated r;
        try {
            bool last;
            do {
                last = bits(1);
                switch (bits(2)) {
                    case 0: stored(); break;
                    case 1: fixed(); break;
                    case 2: dynamic(); break;
                    default: throw Bad{};
                }
            } while (!last);
            r.end = Inflated::End::Done;
        } catch (const Bad&) {
            r.end = Inflated::End::Failed;
        } catch (const Full&) {
            r.end = Inflated::End::Limit;
        }
        r.out = std::move(out_);
        r.wide_codes = wide_;
        return r;
    }

private:
    struct Full {};
    // Counts of codes per length and the symbols in canonical order.
    struct Code {
        int count[16] = {};
        int symbol[320] = {};
    };

    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            if (at_ / 8 >= in_.size()) throw Bad{};
            v |= uint32_t((in_[at_ / 8] >> (at_ % 8)) & 1) << i;
        }
        return v;
    }
    void emit(uint8_t byte) {
        out_.push_back(char(byte));
        if (out_.size() >= limit_) throw Full{};
    }

    static Code make_code(const uint8_t* lengths, int n) {
        Code c;
        for (int i = 0; i < n; ++i) ++c.count[lengths[i]];
        int left = 1;
        for (int len = 1; len <= 15; ++len) {
            left = 2 * left - c.count[len];
            if (left < 0) throw Bad{};  // over-subscribed
        }
        int offset[16] = {};
        for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + c.count[len];
        for (int sym = 0; sym < n; ++sym) {
            if (lengths[sym]) c.symbol[offset[lengths[sym]]++] = sym;
        }
        return c;
    }
    // Reads a code one bit at a time, most significant first; bits that start
    // no code of an incomplete set are refused.
    int decode(const Code& c) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= int(bits(1));
            int count = c.count[len];
            if (code - first < count) return c.symbol[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw Bad{};
    }

    void stored() {
        at_ = (at_ + 7) / 8 * 8;
        uint32_t len = bits(16);
        if (bits(16) != (len ^ 0xffff)) throw Bad{};
        for (uint32_t i = 0; i < len; ++i) emit(uint8_t(bits(8)));
    }
    void fixed() {
        uint8_t lengths[320];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        codes(make_code(lengths, 288), make_code(lengths + 288, 32));
    }
    void dynamic() {
        int nlen = int(bits(5)) + 257, ndist = int(bits(5)) + 1, ncode = int(bits(4)) + 4;
        if (nlen > 286 || (!deflate64_ && ndist > 30)) throw Bad{};
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = uint8_t(bits(3));
        Code lencode = make_code(lengths, 19);
        std::fill(lengths, lengths + 19, 0);
        for (int i = 0; i < nlen + ndist;) {
            int sym = decode(lencode);
            if (sym < 16) {
                lengths[i++] = uint8_t(sym);
                continue;
            }
            uint8_t value = 0;
            int repeat;
            if (sym == 16) {
                if (i == 0) throw Bad{};
                value = lengths[i - 1];
                repeat = 3 + int(bits(2));
            } else if (sym == 17) {
                repeat = 3 + int(bits(3));
            } else {
                repeat = 11 + int(bits(7));
            }
            if (i + repeat > nlen + ndist) throw Bad{};
            while (repeat--) lengths[i++] = value;
        }
        if (lengths[256] == 0) throw Bad{};
        codes(make_code(lengths, nlen), make_code(lengths + nlen, ndist));
    }
    void codes(const Code& lit, const Code& dist) {
        static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            int sym = decode(lit);
            if (sym < 256) {
                emit(uint8_t(sym));
                continue;
            }
            if (sym == 256) return;
            sym -= 257;
            if (sym >= 29) throw Bad{};
            int length;
            if (sym == 28 && deflate64_) {
                wide_ = true;
                length = 3 + int(bits(16));
            } else {
                length = kLengthBase[sym] + int(bits(kLengthExtra[sym]));
            }
            int dsym = decode(dist);
            if (dsym >= 30) {
                if (!deflate64_) throw Bad{};
                wide_ = true;
            }
            int extra = dsym < 4 ? 0 : dsym / 2 - 1;
            int base = dsym < 4 ? dsym + 1 : ((2 + dsym % 2) << extra) + 1;
            size_t distance = size_t(base) + bits(extra);
            if (distance > out_.size()) throw Bad{};
            // In pieces of at most `distance` bytes, each wholly written before.
            size_t at = out_.size(), n = std::min(size_t(length), limit_ - at);
            out_.resize(at + n);
            for (size_t done = 0; done < n;) {
                size_t k = std::min(n - done, distance);
                std::memcpy(&out_[at + done], &out_[at + done - distance], k);
                done += k;
            }
            if (out_.size() >= limit_) throw Full{};
        }
    }

    std::span<const uint8_t> in_;
    bool deflate64_;
    size_t limit_;
    size_t at_ = 0;  // in bits
    std::string out_;
    bool wide_ = false;
};

}  // namespace reference_detail

inline Inflated reference_inflate(std::span<const uint8_t> in, bool deflate64, size_t limit = SIZE_MAX) {
    return reference_detail::Reference(in, deflate64, limit).run();
}

// Ours over `in` given in pieces of `in_piece` bytes, read `out_piece` bytes
// at a time. Failed keeps what was handed out before the failure.
inline Inflated our_inflate(std::span<const uint8_t> in, qm::decompress::Arena& arena, size_t in_piece = 65536,
                            size_t out_piece = 65536, size_t limit = SIZE_MAX) {
    Inflated r;
    PieceSource source(in, in_piece);
    auto decoder = qm::decompress::make_deflate64(source, arena);
    if (!decoder.ok()) return r;
    std::string buffer(out_piece, '\0');
    for (;;) {
        auto n = (*decoder)->read(std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
        if (!n.ok()) return r;
        if (*n == 0) break;
        r.out.append(buffer.data(), *n);
        if (r.out.size() >= limit) {
            r.out.resize(limit);
            r.end = Inflated::End::Limit;
            return r;
        }
    }
    r.end = Inflated::End::Done;
    return r;
}

inline Inflated zlib_inflate(std::span<const uint8_t> in, size_t limit = SIZE_MAX) {
    Inflated r;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return r;
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = unsigned(in.size());
    char buffer[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<uint8_t*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        r.out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc == Z_OK && r.out.size() < limit);
    inflateEnd(&z);
    if (r.out.size() >= limit) {
        r.out.resize(limit);
        r.end = Inflated::End::Limit;
    } else if (rc == Z_STREAM_END) {
        r.end = Inflated::End::Done;
    }
    return r;
}

}  // namespace qmtest
