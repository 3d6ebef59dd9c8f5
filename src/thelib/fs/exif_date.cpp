// The display text of an EXIF date field (no file, no exiv2).
#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "thelib/fs/exif.hpp"

namespace qm::exif {

// Splits the value at its NULs, then tries the date form, then the blank form, and otherwise
// quotes each text. An empty value has no texts and gives an empty string.
std::string display_date_time(std::string_view raw) {
    // The texts of an ASCII value: NUL-separated, the last NUL closing the value.
    std::vector<std::string_view> texts;
    std::string_view rest = raw;
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        texts.push_back(rest.substr(0, nul));
        // A closing NUL adds no extra text: "a\0" is one text, while "a\0\0" is "a" and an empty
        // one.
        if (nul == std::string_view::npos) break;
        rest = rest.substr(nul + 1);
    }
    if (texts.size() == 1 && texts[0].size() == 19) {
        std::string_view t = texts[0];
        bool date = true, blank = true;
        for (size_t i = 0; i < 19; ++i) {
            // `sep` is the separator required at this position, or 0 where a digit must stand.
            // Ranges are not checked, so month 99 still passes as a date.
            char sep = i == 4 || i == 7 || i == 13 || i == 16 ? ':' : i == 10 ? ' ' : 0;
            if (sep ? t[i] != sep : !std::isdigit(static_cast<unsigned char>(t[i]))) date = false;
            // Colons in their places still count as blank.
            if (t[i] != ' ' && !(sep == ':' && t[i] == ':')) blank = false;
        }
        if (date)
            return fmt::format("{}-{}-{} {}:{}:{}", t.substr(0, 4), t.substr(5, 2), t.substr(8, 2), t.substr(11, 2),
                               t.substr(14, 2), t.substr(17, 2));
        if (blank) return "unknown";
    }
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (unsigned char c : texts[i]) {
            // Quotes and backslashes get a backslash, and bytes outside printable ASCII become
            // hex: a newline shows as \x0a.
            if (c == '"' || c == '\\') out += '\\', out += char(c);
            else if (c >= 0x20 && c < 0x7f) out += char(c);
            else out += fmt::format("\\x{:02x}", c);
        }
        out += '"';
    }
    return out;
}

}  // namespace qm::exif
