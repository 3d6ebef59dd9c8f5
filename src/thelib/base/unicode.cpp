/*
 * Changes case, trims and splits UTF-8 text by Unicode rules. Both case functions go through
 * map_case, which takes a byte-wise path for ASCII and a round trip through ICU's UTF-16 string
 * for the rest. The two white space functions instead walk the bytes by code point and cut at
 * offsets, so the bytes they keep come out unchanged, malformed ones included.
 */
#include "thelib/base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "thelib/base/debug_text.hpp"

namespace qm::unicode {

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

enum class Case { Lower, Upper };

// ASCII text is mapped byte by byte; anything else through ICU.
std::string map_case(std::string_view text, Case to) {
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) {
            auto byte = static_cast<unsigned char>(c);
            c = static_cast<char>(to == Case::Lower ? std::tolower(byte) : std::toupper(byte));
        }
        return out;
    }
    icu::UnicodeString mapped = icu::UnicodeString::fromUTF8(utf8_lossy(text));
    // The root locale keeps the result the same for every user language: "I" becomes "i" even
    // under a Turkish locale.
    if (to == Case::Lower) mapped.toLower(icu::Locale::getRoot());
    else mapped.toUpper(icu::Locale::getRoot());
    std::string out;
    mapped.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, Case::Lower); }

std::string to_upper(std::string_view text) { return map_case(text, Case::Upper); }

std::string trim(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < len) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, len, c);
        // A negative c marks a malformed sequence; it counts as text and ends the trimming.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = len;
    // Going back stops at begin, so text that is all white space, where begin has reached len,
    // gives an empty string.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(text.substr(begin, end - begin));
}

// The parts are views into the caller's bytes and are valid only as long as those are.
std::vector<std::string_view> split_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    std::vector<std::string_view> parts;
    // Offset where the open part began, or -1 between parts. For " ab c" a part opens at 1 and is
    // cut at 3, the next opens at 4 and is added after the loop.
    int32_t part_start = -1;
    for (int32_t i = 0; i < len;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && part_start >= 0) {
            parts.push_back(text.substr(part_start, at - part_start));
            part_start = -1;
        } else if (!space && part_start < 0) {
            part_start = at;
        }
    }
    if (part_start >= 0) parts.push_back(text.substr(part_start));
    return parts;
}

}  // namespace qm::unicode
