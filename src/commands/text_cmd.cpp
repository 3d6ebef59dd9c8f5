/*
 * Implements text operations that take a JSON parameter object, check it, work on its strings in
 * place and return the result as command content. The two replacement commands share apply_map,
 * which walks the map and hands its entries to a literal or a regular-expression replacer.
 * Extraction and find-all share read_search and compile_pattern. Replacing, finding all matches
 * and splitting charge an AnswerBudget before they append, so an oversized answer ends in an error
 * instead of growing. register_commands ties the handlers to their command names.
 */
#include "commands/text_cmd.hpp"

#include <fmt/format.h>

#include "commands/utils.hpp"
#include "thelib/base/regex.hpp"
#include "thelib/base/unicode.hpp"

namespace qm::text_cmd {

namespace {

// What a listed piece costs beyond its bytes (its JSON value and quotes).
constexpr size_t kPieceCost = 32;

// Counts what an answer holds and refuses to pass kMaxAnswerBytes.
class AnswerBudget {
public:
    Status add(size_t bytes) {
        // used_ stays at or below kMaxAnswerBytes, so this subtraction cannot wrap, whereas used_
        // + bytes could overflow for a huge count and slip through. A refused amount leaves used_
        // unchanged.
        if (bytes > kMaxAnswerBytes - used_) {
            return fail(fmt::format("the answer would be larger than {} MiB", kMaxAnswerBytes >> 20));
        }
        used_ += bytes;
        return {};
    }
    // The flat cost makes empty pieces count too: at 32 bytes each, a list of nothing but empty
    // pieces is refused after 8388608 of them.
    Status add_piece(size_t bytes) { return add(bytes + kPieceCost); }

private:
    size_t used_ = 0;
};

// Steps over the byte at i and the UTF-8 continuation bytes (10xxxxxx) after it, so a cut never
// falls inside a valid character. For the bytes C3 A9 61 and i = 0 it returns 2. Callers pass an i
// below s.size(), and the result is at most s.size().
size_t next_char(std::string_view s, size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// The text and the map of "text.replace" and "text.replace_words", inside
// the parameters.
struct Replacement {
    // Both members refer into the command's parameters, which must outlive this struct; nothing is
    // copied.
    const std::string& text;
    const Json& map;
};

Result<Replacement> read_replacement(const Json& params) {
    const Json* text = param(params, "text");
    if (!text || !text->is_string()) return fail("text must be a string");
    const Json* map = param(params, "map");
    if (!map || !map->is_object()) return fail("map must be a object");
    return Replacement{text->get_ref<const std::string&>(), *map};
}

// Every occurrence of `key` replaced by `value`, left to right without
// overlap; the empty key matches at every character boundary.
Result<std::string> replace_literal(std::string_view text, std::string_view key, std::string_view value) {
    std::string out;
    AnswerBudget budget;
    size_t pos = 0;
    while (pos <= text.size()) {
        // An empty key hits at pos itself without a search, so progress then depends on the step
        // over one character below.
        size_t hit = key.empty() ? pos : text.find(key, pos);
        if (hit == std::string_view::npos) break;
        // The budget is charged before the append, so out does not pass the limit even for a
        // moment.
        QM_CHECK(budget.add(hit - pos + value.size()));
        out.append(text.substr(pos, hit - pos));
        out.append(value);
        if (key.empty()) {
            // The end of the text is a boundary as well and has just received its value: "ab" with
            // an empty key and the value "-" gives "-a-b-". Without this return the step below
            // would run past the end.
            if (hit == text.size()) return out;
            size_t next = next_char(text, hit);
            QM_CHECK(budget.add(next - hit));
            out.append(text.substr(hit, next - hit));
            pos = next;
        } else {
            // The search resumes behind the hit in the original text, so inserted values are not
            // searched again: replacing "aa" by "b" in "aaa" gives "ba".
            pos = hit + key.size();
        }
    }
    // Reached when a non-empty key has no further hit. What is left may be empty, since pos can
    // equal text.size().
    QM_CHECK(budget.add(text.size() - pos));
    out.append(text.substr(pos));
    return out;
}

// Every match of `re` replaced by `value`, inserted literally.
Result<std::string> replace_matches(std::string_view text, const regex::Regex& re, std::string_view value) {
    std::string out;
    AnswerBudget budget;
    size_t pos = 0;
    QM_CHECK(re.for_each_match(text, [&](const regex::Match& m) -> Status {
        QM_CHECK(budget.add(m.whole.start - pos + value.size()));
        out.append(text.substr(pos, m.whole.start - pos));
        out.append(value);
        pos = m.whole.end;
        return {};
    }));
    QM_CHECK(budget.add(text.size() - pos));
    out.append(text.substr(pos));
    return out;
}

// Applies the map's entries in key order, each to the text the one before left.
template <class ReplaceOne>
Result<CommandResult> apply_map(const Json& params, ReplaceOne replace_one) {
    QM_TRY(Replacement r, read_replacement(params));
    std::string_view current = r.text;
    std::string replaced;
    for (const auto& [key, value] : r.map.items()) {
        if (!value.is_string()) return fail("map value must be a string");
        QM_TRY(replaced, replace_one(current, key, value.template get_ref<const std::string&>()));
        // current views the buffer of replaced, which the assignment above has just changed, so it
        // must be set again before the next entry reads it.
        current = replaced;
    }
    // With no entries the loop leaves replaced empty, and the answer has to be the unchanged text.
    if (r.map.empty()) replaced = r.text;
    return CommandResult::with_content(std::move(replaced));
}

// Puts "pattern error: " before the compiler's message, so a caller can tell a bad pattern from a
// failure while matching.
Result<regex::Regex> compile_pattern(const std::string& pattern) {
    auto re = regex::Regex::compile(pattern);
    if (!re) return fail("pattern error: " + re.error());
    return re;
}

// `text` and `pattern` of "text.regex.extract" and "text.regex.find_all",
// inside the parameters.
struct Search {
    const std::string& text;
    const std::string& pattern;
};

// Returns references into params, which must stay alive while the Search is used. Empty strings
// are accepted for both.
Result<Search> read_search(const Json& params) {
    QM_TRY(const std::string* text, required_string_param(params, "text"));
    QM_TRY(const std::string* pattern, required_string_param(params, "pattern"));
    return Search{*text, *pattern};
}

// A JSON integer of at least 0 (1.0 and 1e0 are numbers with a fraction or
// an exponent, not integers).
std::optional<uint64_t> capture_index(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    // A non-negative integer may also be stored as signed, for example when the JSON value was
    // built from an int; it is tested before the cast so that -1 does not become a huge index.
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

}  // namespace

Result<CommandResult> replace_text(const Json& params) {
    return apply_map(params, [](std::string_view text, const std::string& key, const std::string& value) {
        return replace_literal(text, key, value);
    });
}

Result<CommandResult> replace_words(const Json& params) {
    return apply_map(params,
                     [](std::string_view text, const std::string& key, const std::string& value) -> Result<std::string> {
                         // The key is escaped so that its characters match literally, and the word
                         // boundaries keep it from matching inside a longer word: "cat" is
                         // replaced in "cat concat" once, not twice.
                         QM_TRY(regex::Regex re, regex::Regex::compile("\\b" + regex::escape(key) + "\\b"));
                         return replace_matches(text, re, value);
                     });
}

// Looks at the first match and answers the requested groups in the order of `captures`, so an
// index given twice yields its text twice. One bad index fails the whole command rather than
// leaving a gap in the list.
Result<CommandResult> regex_extract(const Json& params) {
    QM_TRY(Search s, read_search(params));
    const Json* captures = param(params, "captures");
    if (!captures) return fail("`captures` is required");
    if (!captures->is_array()) return fail("`captures` must be a array");
    QM_TRY(regex::Regex re, compile_pattern(s.pattern));
    QM_TRY(auto m, re.find(s.text));
    if (!m) return fail("pattern not match");
    Json out = Json::array();
    for (const auto& c : *captures) {
        auto index = capture_index(c);
        if (!index) return fail("capture index must be a number");
        // The size test must come first, because it guards the access. A group that exists in the
        // pattern but took no part in the match is refused like an index past the end.
        if (*index >= m->groups.size() || !m->groups[*index]) return fail("capture index out of range");
        out.push_back(unicode::trim(m->text_of(s.text, *index)));
    }
    return CommandResult::with_content(std::move(out));
}

Result<CommandResult> regex_find_all(const Json& params) {
    QM_TRY(Search s, read_search(params));
    QM_TRY(regex::Regex re, compile_pattern(s.pattern));
    TextList found;
    AnswerBudget budget;
    QM_CHECK(re.for_each_match(s.text, [&](const regex::Match& m) -> Status {
        // The piece is charged by its length in the text before it is copied into the list.
        QM_CHECK(budget.add_piece(m.whole.end - m.whole.start));
        found.push_back(m.text_of(s.text));
        return {};
    }));
    return CommandResult::with_content(found.take());
}

// A non-empty `patterns` array wins over `pattern`; if it is absent, empty or not an array,
// `pattern` must be a non-empty string. Patterns are compiled one by one as they are tried, so an
// invalid one after the first hit goes unnoticed, while one before it fails the command.
Result<CommandResult> regex_match(const Json& params) {
    const Json* text = param(params, "text");
    if (!text || !text->is_string()) return fail("Missing `text` parameter");
    std::vector<std::string> patterns;
    const Json* list = param(params, "patterns");
    if (list && list->is_array() && !list->empty()) {
        // An element that is not a text is the empty pattern: it matches every text.
        for (const auto& p : *list) patterns.push_back(p.is_string() ? p.get<std::string>() : std::string());
    } else {
        const Json* one = param(params, "pattern");
        if (!one || !one->is_string() || one->get_ref<const std::string&>().empty()) {
            return fail("Missing `patterns` or `pattern` parameter");
        }
        patterns.push_back(one->get<std::string>());
    }
    const auto& subject = text->get_ref<const std::string&>();
    for (const auto& p : patterns) {
        QM_TRY(regex::Regex re, compile_pattern(p));
        QM_TRY(bool hit, re.is_match(subject));
        if (hit) return CommandResult::with_content(true);
    }
    return CommandResult::with_content(false);
}

Result<CommandResult> split_text(const Json& params) {
    const Json* text = param(params, "text");
    if (!text || !text->is_string()) return fail("text must be a string");
    const Json* separator = param(params, "separator");
    if (!separator || !separator->is_string()) return fail("separator must be a string");
    std::string_view t = text->get_ref<const std::string&>();
    std::string_view sep = separator->get_ref<const std::string&>();
    TextList pieces;
    AnswerBudget budget;
    auto piece = [&](std::string_view p) -> Status {
        QM_CHECK(budget.add_piece(p.size()));
        pieces.push_back(p);
        return {};
    };
    if (sep.empty()) {
        // An empty first piece, each character, an empty last piece.
        QM_CHECK(piece({}));
        // Together with the empty pieces around the loop, "ab" becomes "", "a", "b", "". An empty
        // text gives the two empty pieces.
        for (size_t i = 0; i < t.size();) {
            size_t next = next_char(t, i);
            QM_CHECK(piece(t.substr(i, next - i)));
            i = next;
        }
        QM_CHECK(piece({}));
        return CommandResult::with_content(pieces.take());
    }
    size_t pos = 0;
    for (size_t hit; (hit = t.find(sep, pos)) != std::string_view::npos; pos = hit + sep.size()) {
        QM_CHECK(piece(t.substr(pos, hit - pos)));
    }
    // The rest after the last separator is a piece even when empty: "a,b," split at "," gives "a",
    // "b", "", and a text without the separator comes back whole.
    QM_CHECK(piece(t.substr(pos)));
    return CommandResult::with_content(pieces.take());
}

namespace {

// Keeps empty pieces and returns at least one, so callers may read the first element without a
// check.
std::vector<std::string> split_on(std::string_view text, char c) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(c, pos)) != std::string_view::npos; pos = hit + 1) {
        pieces.emplace_back(text.substr(pos, hit - pos));
    }
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

// Turns the separators of an ISO 8601 text into spaces and drops "Z", so the caller can split at
// white space. "2024-03-05T06:07:08+02:00" becomes "2024-03-05 06:07:08 02:00"; the plus sign is
// lost here and put back by time_zone_of.
std::string normalise_datetime(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == 'Z') continue;
        out += (c == 'T' || c == '+' || c == '.') ? ' ' : c;
    }
    return out;
}

// Reads the offset from the third part. A minus survives normalising, so "123-05:00" gives
// "-05:00"; a part with a colon but no minus, such as "02:00", must have followed a plus and gives
// "+02:00". Otherwise the answer is empty.
std::string time_zone_of(std::string_view part) {
    size_t minus = part.find('-');
    if (minus != std::string_view::npos) {
        size_t end = part.find('-', minus + 1);
        return "-" + std::string(part.substr(minus + 1, end == std::string_view::npos ? end : end - minus - 1));
    }
    if (part.find(':') != std::string_view::npos) return "+" + std::string(part);
    return {};
}

}  // namespace

// Cuts the text without checking that the fields are digits or in range, so they come back as
// written. Exactly three date fields and at least two time fields are needed; a missing second
// becomes "00". The keys in braces are part of the answer's format.
Result<CommandResult> datetime_split(const Json& params) {
    const Json* value = param(params, "datetime");
    if (!value || !value->is_string()) return fail("Missing `datetime` parameter");
    std::string normal = normalise_datetime(value->get<std::string>());
    auto parts = unicode::split_white_space(normal);
    if (parts.size() < 2) return fail("Invalid datetime format");
    auto date = split_on(parts[0], '-');
    if (date.size() != 3) return fail("Invalid date format");
    auto time = split_on(parts[1], ':');
    if (time.size() < 2) return fail("Invalid time format");
    Json out = Json::object();
    out["{year}"] = date[0];
    out["{month}"] = date[1];
    out["{day}"] = date[2];
    out["{hour}"] = time[0];
    out["{minute}"] = time[1];
    out["{second}"] = time.size() > 2 ? time[2] : std::string("00");
    out["timezone"] = parts.size() > 2 ? time_zone_of(parts[2]) : std::string();
    return CommandResult::with_content(std::move(out));
}

void register_commands(command_router::HandlerTable& table) {
    table["text.replace"] = replace_text;
    table["text.replace_words"] = replace_words;
    table["text.regex.extract"] = regex_extract;
    table["text.regex.find_all"] = regex_find_all;
    table["text.regex.match"] = regex_match;
    table["text.split"] = split_text;
    table["text.datetime.split"] = datetime_split;
}

}  // namespace qm::text_cmd
