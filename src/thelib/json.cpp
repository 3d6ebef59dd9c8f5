/*
 * Turns JSON text into values and values into compact, indented or debug text, and merges one
 * value over another. Files and strings come in through `parse_json`, which checks nesting before
 * the library reads the text; that limit also bounds the recursion of the writers and the merge on
 * parsed values. Byte arrays are held as binary values, which the compact writer spells out as
 * ordinary arrays of numbers.
 */
#include "thelib/json.hpp"

#include <fmt/format.h>

#include "thelib/debug_text.hpp"
#include "thelib/read_file.hpp"

namespace qm {

namespace {

// With `replace`, invalid UTF-8 in a string becomes the replacement character; the library's
// default would throw.
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool holds_bytes(const Json& value) {
    if (value.is_binary()) return true;
    // This test also ends the recursion: the library lets a loop over a scalar yield that scalar
    // itself, so without it the call would repeat forever.
    if (!value.is_structured()) return false;
    for (const auto& item : value) {
        if (holds_bytes(item)) return true;
    }
    return false;
}

void write_bytes(const Json::binary_t& bytes, std::string& out) {
    // At worst a byte takes three digits and a comma, plus the two brackets for the whole.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        const unsigned b = bytes[i];
        if (b >= 100) out += char('0' + b / 100);
        // Tests the size of `b`, not the digit, so an inner zero is kept: 205 writes 2, 0, 5,
        // while 7 writes only 7.
        if (b >= 10) out += char('0' + b / 10 % 10);
        out += char('0' + b % 10);
    }
    out += ']';
}

// Only values holding bytes come here; their containers are written by hand.
void write_compact(const Json& value, std::string& out) {
    if (value.is_binary()) return write_bytes(value.get_binary(), out);
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ',';
            first = false;
            // The key is dumped as a JSON string to get its quotes and escapes.
            out += dump_compact(Json(key));
            out += ':';
            write_compact(item, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            write_compact(value[i], out);
        }
        out += ']';
    } else {
        out += dump_compact(value);
    }
}

}  // namespace

std::string to_compact(const Json& value) {
    // The library would write a binary value as an object with "bytes" and "subtype", so any value
    // holding one takes the handwritten path.
    if (!holds_bytes(value)) return dump_compact(value);
    std::string out;
    write_compact(value, out);
    return out;
}

Json byte_array(std::span<const uint8_t> bytes) { return Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end())); }

std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Counts brackets outside strings and stops at the first one past the limit; `[[1],[2]]` reaches
// depth 2. Whether brackets match is left to the parser.
Status check_json_depth(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so `\"` does not end the string. After a trailing
            // backslash the index passes the end and the loop stops.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return fail(fmt::format("JSON nested too deeply: more than {} levels at byte {}", kMaxJsonDepth, i));
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Result<Json> parse_json(std::string_view text) {
    QM_CHECK(check_json_depth(text));
    // With exceptions off, a syntax error gives a discarded value, so valid text is parsed only
    // once.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!value.is_discarded()) return value;
    // Parse again with exceptions on to learn the reader's message.
    try {
        Json unused = Json::parse(text.begin(), text.end());
        (void)unused;
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
    return fail("invalid JSON");
}

namespace {

// Writes each value with its type's name, depth first: `[1,null]` becomes `Array [Number(1),
// Null]`.
void render(const Json& v, std::string& out) {
    switch (v.type()) {
        case Json::value_t::null: out += "Null"; return;
        case Json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: out += "Number(" + to_compact(v) + ")"; return;
        case Json::value_t::string: out += "String(" + debug_quote(v.get_ref<const std::string&>()) + ")"; return;
        case Json::value_t::array: {
            out += "Array [";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                render(e, out);
            }
            out += "]";
            return;
        }
        case Json::value_t::object: {
            out += "Object {";
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                if (!first) out += ", ";
                first = false;
                out += debug_quote(k);
                out += ": ";
                render(e, out);
            }
            out += "}";
            return;
        }
        default: out += "Null"; return;
    }
}

}  // namespace

std::string debug_render(const Json& value) {
    std::string out;
    render(value, out);
    return out;
}

Result<Json> load_json_file(const std::filesystem::path& path) {
    QM_TRY(std::string text, read_whole_file(path, kJsonFile));
    return parse_json(text);
}

void merge_json_value(Json& base, const Json& overlay) {
    if (base.is_object() && overlay.is_object()) {
        // `base[k]` adds a missing key as null, which the call then overwrites. Merging
        // {"a":{"y":3},"b":null} over {"a":{"x":1},"b":2} gives {"a":{"x":1,"y":3},"b":null}: null
        // replaces and does not delete.
        for (const auto& [k, v] : overlay.items()) merge_json_value(base[k], v);
        return;
    }
    // Unless both sides are objects the overlay wins whole, so arrays are replaced, not joined.
    base = overlay;
}

}  // namespace qm
