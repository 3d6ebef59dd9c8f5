/*
 * Changes the case of UTF-8 text: pure ASCII is mapped byte by byte, anything else goes through
 * ICU after utf8_lossy.
 */
#include "thelib/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "thelib/debug_text.hpp"

namespace qm::unicode {

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    std::string valid = utf8_lossy(text);
    std::string out;
    // The root locale leaves out language-specific rules, such as Turkish lowering "I" to a
    // dotless "ı".
    icu::UnicodeString::fromUTF8(valid).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
    std::string valid = utf8_lossy(text);
    std::string out;
    // Full case mapping can change the length of the text: "ß" becomes "SS".
    icu::UnicodeString::fromUTF8(valid).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace qm::unicode
