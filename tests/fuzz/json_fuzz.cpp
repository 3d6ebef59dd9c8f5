// libFuzzer target: our JSON reader and compact writer against nlohmann's.
// Whatever text the reader answers, nlohmann reads to the same value (the
// same kinds of numbers too); whatever value is written, nlohmann writes the
// same text, invalid UTF-8 in strings included.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/json_text.hpp"

using qm::Json;

static bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !same(*i, *j)) return false;
        }
        return true;
    }
    if (a.is_number_float()) return a.dump() == b.dump();
    return a == b;
}

static std::string nlohmann_compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto ours = qm::json_text::read(text);
    if (ours) {
        Json theirs = Json::parse(text, nullptr, false);
        if (theirs.is_discarded() || !same(*ours, theirs)) std::abort();
        if (qm::to_compact(*ours) != nlohmann_compact(theirs)) std::abort();
    }
    // The bytes as one string value, whatever they hold.
    const Json string_value = text;
    if (qm::to_compact(string_value) != nlohmann_compact(string_value)) std::abort();
    return 0;
}
