// The JSON text form of large values, read and written without touching a
// string one character at a time: a string's plain runs (printable ASCII
// other than the quote and the backslash) are found eight bytes at a time
// and copied whole. parse_json and to_compact are built on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "thelib/base/json.hpp"

namespace qm::json_text {

// The value of a JSON text no deeper than kMaxJsonDepth, exactly as
// nlohmann's reader makes it (a leading UTF-8 byte order mark skipped,
// strictly valid UTF-8 in strings, integers as unsigned or signed 64-bit
// numbers when they fit, the last of duplicate keys kept). Nothing for any
// other text, and for the rare numbers it leaves to nlohmann: those that
// overflow a double or round to a subnormal or to zero.
std::optional<Json> read(std::string_view text);

// Appends the compact text of `value`, byte for byte what nlohmann's
// dump(-1) with invalid UTF-8 replaced writes; a binary value is written as
// an array of numbers 0 to 255.
void write_compact(const Json& value, std::string& out);

}  // namespace qm::json_text
