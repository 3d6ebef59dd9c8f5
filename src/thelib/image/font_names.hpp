// The name table of a TrueType/OpenType font or collection (first face only).
// The file is checked before FreeType sees it: its magic number, the face's
// table directory and the head, hhea and maxp tables; the name records are
// then read from the raw table so that every usable record is kept, empty
// ones included. Nothing here allocates more than the file's own size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::font {

struct NameRecord {
    uint16_t platform_id = 0;
    uint16_t encoding_id = 0;
    uint16_t language_id = 0;
    uint16_t name_id = 0;
    std::string text;  // UTF-8; empty when the record's encoding is not read or is broken
};

// Whether a file beginning with these bytes can be a font at all: the
// TrueType, OpenType (CFF) and collection magic numbers.
bool has_font_magic(std::string_view first_bytes);

// Face 0's usable name records in table order. Failures: "unknown magic",
// "malformed font", "face index is out of bounds", "the head table is missing
// or malformed", "the hhea table is missing or malformed", "the maxp table is
// missing or malformed".
Result<std::vector<NameRecord>> read_name_records(std::string_view file);

// UTF-16 big-endian to UTF-8; a trailing odd byte is ignored; an unpaired
// surrogate makes the whole text unreadable (nothing).
std::optional<std::string> utf16be_to_utf8(std::string_view bytes);

}  // namespace qm::font
