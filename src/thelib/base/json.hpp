// JSON conventions of the whole program: objects keep their keys in byte
// order (std::map), the compact form has no blanks, the settings form is
// indented by two blanks, and invalid UTF-8 is replaced, never thrown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm {

using Json = nlohmann::json;

// Compact text: no blanks or line breaks, non-ASCII written as it is. A
// value made by byte_array is written as an array of numbers 0 to 255.
std::string to_compact(const Json& value);
// Bytes held as one block (a binary value) rather than one JSON value per
// byte; to_compact writes them as [137,80,...].
Json byte_array(std::span<const uint8_t> bytes);

// Many texts held as one block (a binary value of subtype kTextListSubtype:
// each text's 4-byte length, then its bytes) rather than one JSON string
// each, which costs some 64 bytes beside every text; to_compact writes the
// block as an array of strings ["a","b",...]. Like byte_array, it is for
// answers: nothing reads it back as an array.
inline constexpr uint64_t kTextListSubtype = 0x7478;
class TextList {
public:
    void push_back(std::string_view text);
    // The block as a JSON value; the list is left empty.
    Json take();

private:
    std::vector<uint8_t> bytes_;
};
// Two-space indented text, keys sorted, no trailing line break.
std::string to_pretty(const Json& value);
// The deepest nesting of arrays and objects a JSON text from outside may
// have. Deeper texts are refused before any recursive code (copying,
// printing, comparing) could exhaust the stack on them.
inline constexpr size_t kMaxJsonDepth = 256;

// Parses one JSON value (blanks around it allowed); fails with the reader's
// message, or when arrays and objects nest deeper than kMaxJsonDepth.
Result<Json> parse_json(std::string_view text);
// Fails when arrays and objects in the text nest deeper than kMaxJsonDepth.
// One pass without recursion; brackets inside strings do not count.
Status check_json_depth(std::string_view text);
// The structural debug rendering of a value: Null, Bool(true), Number(1),
// String("a"), Array [..], Object {"k": ..}.
std::string debug_render(const Json& value);

// Deep merge: objects merged key by key, every other value replaced.
void merge_json_value(Json& base, const Json& overlay);

}  // namespace qm
