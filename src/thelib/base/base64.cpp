/*
 * Converts bytes to Base64 text and back, both directions resting on one alphabet, from which the
 * decoding table is computed at compile time. Decoding takes two passes: the first settles
 * symbols, length and padding, so the second can index the table unchecked and has only the spare
 * bits left to judge.
 */
#include "thelib/base/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace qm::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its six bits; -1 marks a byte outside the alphabet, "=" included.
constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kValues = make_table();

Error invalid_symbol(unsigned char c, size_t offset) {
    return fail(fmt::format("Invalid symbol {}, offset {}.", c, offset));
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero, which keeps the spare bits zero as decode demands: the
        // single byte 0x4D gives 19 and 16, so "TQ==".
        uint32_t n = b(i) << 16 | (rest == 2 ? b(i + 1) << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> decode(std::string_view text) {
    // Symbols first, so a stray character is named wherever it stands.
    size_t pad_start = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (pad_start == text.size()) pad_start = i;
        } else if (kValues[c] < 0 || pad_start != text.size()) {
            return invalid_symbol(c, i);
        }
    }
    if (text.size() % 4 == 1) return fail("Invalid input length.");
    if (text.size() % 4 != 0) return fail("Invalid padding");
    size_t pad = text.size() - pad_start;
    // "=" may only complete the last group: "xx==" or "xxx=".
    if (pad > 2) return invalid_symbol('=', pad_start);

    std::string out;
    out.reserve(text.size() / 4 * 3);
    const size_t data = text.size() - pad;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < data; ++i) {
        // Old bits may shift out of the top; at most 12 are still pending here.
        acc = (acc << 6) | static_cast<uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // "TR==" leaves four spare bits of value 1 and is refused, since "TQ==" already encodes that
    // byte.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return fail(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[data - 1]),
                                data - 1));
    }
    return out;
}

}  // namespace qm::base64
