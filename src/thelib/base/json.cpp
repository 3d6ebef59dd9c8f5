/*
 * Turns text into JSON values and back, and builds, renders and merges such values. Parsing tries
 * the reader in json_text first and falls back to nlohmann, which settles what that reader
 * declines and supplies the error message; a depth check stands between the two. Compact output
 * goes through json_text, which writes the blocks made by byte_array and TextList as arrays, while
 * the indented form comes straight from nlohmann's dump.
 */
#include "thelib/base/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/json_text.hpp"
#include "thelib/base/large_block.hpp"

namespace qm {

std::string to_compact(const Json& value) {
    std::string out;
    json_text::write_compact(value, out);
    return out;
}

Json byte_array(std::span<const uint8_t> bytes) { return Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end())); }

void TextList::push_back(std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    const size_t at = bytes_.size();
    const size_t size = at + sizeof length + text.size();
    if (size > bytes_.capacity()) {
        // The new block is advised before the old bytes are copied into it.
        std::vector<uint8_t> grown;
        // At least doubling the capacity keeps the copying per added byte constant on average:
        // with a capacity of 100 and 110 bytes needed, 200 are reserved.
        reserve_large(grown, std::max(size, 2 * bytes_.capacity()));
        grown.insert(grown.end(), bytes_.begin(), bytes_.end());
        bytes_ = std::move(grown);
    }
    bytes_.resize(size);
    std::memcpy(bytes_.data() + at, &length, sizeof length);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(bytes_.data() + at + sizeof length, text.data(), text.size());
}

Json TextList::take() { return Json::binary(std::exchange(bytes_, {}), kTextListSubtype); }

std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Status check_json_depth(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped unread, so an escaped quote does not end
            // the string and a bracket behind it is not counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return fail(fmt::format("JSON nested too deeply: more than {} levels at byte {}", kMaxJsonDepth, i));
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for depth > 0 keeps a stray closing bracket from wrapping the unsigned
            // count; whether brackets pair up is left to the parser.
            --depth;
        }
    }
    return {};
}

Result<Json> parse_json(std::string_view text) {
    if (auto value = json_text::read(text)) return std::move(*value);
    // Not JSON (or a number the reader leaves to nlohmann): nlohmann answers
    // with its value or its message, unless the text nests too deeply.
    QM_CHECK(check_json_depth(text));
    // With exceptions off, a text nlohmann refuses comes back as a discarded value.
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
        // Binary blocks from byte_array or TextList end here too and read as Null.
        default: out += "Null"; return;
    }
}

}  // namespace

std::string debug_render(const Json& value) {
    std::string out;
    render(value, out);
    return out;
}

void merge_json_value(Json& base, const Json& overlay) {
    if (base.is_object() && overlay.is_object()) {
        // base[k] creates a missing key as null, which the call then replaces. Merging
        // {"a":{"y":3},"b":null} into {"a":{"x":1},"b":2} gives {"a":{"x":1,"y":3},"b":null}: a
        // null overwrites the old value and does not delete the key.
        for (const auto& [k, v] : overlay.items()) merge_json_value(base[k], v);
        return;
    }
    base = overlay;
}

}  // namespace qm
