// PCRE2 ignores the caseless flag for a property escape ("(?i)\p{Lu}" still
// matches upper case only), while in the dialect a case-insensitive class
// holds every case of its members. Under (?i) such an escape is closed under
// PCRE2's own case-insensitive matching once per spelling, and the closed
// set is handed to PCRE2 as a class that is read without caseless matching:
// folding a large class again at each of its copies is what made a pattern
// of many such escapes take seconds to compile.
//
// Here too, with the same means, the complement of the word characters as
// the contents of a bracket class, for "\W" inside brackets.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "thelib/base/regex_internal.hpp"
#include "thelib/base/utf8.hpp"

namespace qm::regex::detail {

namespace {

// A run of code points; one that spans the surrogates holds none of them
// (they are not scalar values, so no text has them).
struct CodeRange {
    uint32_t first;
    uint32_t last;
};

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogates = 0xD800, kSurrogatesEnd = 0xDFFF;

// The code point whose (valid) UTF-8 sequence starts at s[i].
uint32_t code_point_at(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[i + k])); };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (b(0) < 0xF0) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// Adds the code points first..last, above all those of `ranges`, to them.
void append(std::vector<CodeRange>& ranges, uint32_t first, uint32_t last) {
    if (!ranges.empty() && (first == ranges.back().last + 1 ||
                            (ranges.back().last == kSurrogates - 1 && first == kSurrogatesEnd + 1))) {
        ranges.back().last = last;
    } else {
        ranges.push_back({first, last});
    }
}

// The code points of `text` (scalar values in ascending order, as UTF-8)
// that `item`, one single-character item, matches. The item is repeated as
// itself ("\p{L}+", never "(?:\p{L})+"): a repeated group keeps a
// backtracking entry per character on the compiled code's stack, which a run
// of twenty thousand letters overflows.
Result<std::vector<CodeRange>> matched_by(const std::string& item, std::string_view text) {
    QM_TRY(pcre2_code* code, compile_pcre(item + "+"));
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> owned(code, pcre2_code_free);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
    if (!md) return fail("out of memory compiling a pattern");
    std::vector<CodeRange> runs;
    for (size_t from = 0;;) {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, md.get(),
                             nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return fail("pattern search failed: " + pcre_error_text(rc));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        for (size_t i = ov[0]; i < ov[1];) {
            const uint32_t cp = code_point_at(text, i);
            append(runs, cp, cp);
            i += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        }
        from = ov[1];
    }
    return runs;
}

std::string class_contents(const std::vector<CodeRange>& ranges) {
    std::string out;
    const auto add = [&](uint32_t first, uint32_t last) {
        if (first > last) return;
        if (first == last) {
            out += fmt::format("\\x{{{:X}}}", first);
        } else {
            out += fmt::format("\\x{{{:X}}}-\\x{{{:X}}}", first, last);
        }
    };
    for (const auto& r : ranges) {
        // A class must not name a surrogate.
        if (r.first < kSurrogates && r.last > kSurrogatesEnd) {
            add(r.first, kSurrogates - 1);
            add(kSurrogatesEnd + 1, r.last);
        } else {
            add(r.first >= kSurrogates && r.first <= kSurrogatesEnd ? kSurrogatesEnd + 1 : r.first,
                r.last >= kSurrogates && r.last <= kSurrogatesEnd ? kSurrogates - 1 : r.last);
        }
    }
    return out;
}

// The code points of `all` that `part` (a subset of it) leaves out.
std::vector<CodeRange> without(const std::vector<CodeRange>& all, const std::vector<CodeRange>& part) {
    std::vector<CodeRange> out;
    auto p = part.begin();
    for (const CodeRange& r : all) {
        uint32_t next = r.first;
        for (; p != part.end() && p->first <= r.last; ++p) {
            if (p->first > next) out.push_back({next, p->first - 1});
            next = p->last + 1;
        }
        if (next <= r.last) out.push_back({next, r.last});
    }
    return out;
}

// The code points both hold.
std::vector<CodeRange> intersection(const std::vector<CodeRange>& a, const std::vector<CodeRange>& b) {
    std::vector<CodeRange> out;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        const uint32_t first = std::max(i->first, j->first), last = std::min(i->last, j->last);
        if (first <= last) out.push_back({first, last});
        (i->last < j->last ? i : j)++;
    }
    return out;
}

// The code points either holds.
std::vector<CodeRange> either(const std::vector<CodeRange>& a, const std::vector<CodeRange>& b) {
    std::vector<CodeRange> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end(), [](const CodeRange& x, const CodeRange& y) { return x.first < y.first; });
    std::vector<CodeRange> out;
    for (const CodeRange& r : all) {
        if (!out.empty() && r.first <= out.back().last) {
            out.back().last = std::max(out.back().last, r.last);
        } else {
            append(out, r.first, r.last);
        }
    }
    return out;
}

// The code points that have another case, as UTF-8 in ascending order: the
// property Changes_When_Casemapped holds every character that a simple case
// mapping or folding changes or gives, so caseless matching relates no
// other (checked for every scalar value against PCRE2 10.42's tables). Where
// PCRE2 does not know the property, every scalar value.
struct Cased {
    std::vector<CodeRange> ranges;
    std::string text;
};
const Cased& cased(std::string_view scalars) {
    static const Cased set = [&] {
        auto ranges = matched_by("\\p{Changes_When_Casemapped}", scalars);
        if (!ranges) return Cased{{{0, kLastCodePoint}}, std::string(scalars)};
        Cased out{std::move(*ranges), {}};
        for (const CodeRange& r : out.ranges) {
            for (uint32_t cp = r.first; cp <= r.last; ++cp) {
                if (cp < kSurrogates || cp > kSurrogatesEnd) utf8::append(out.text, cp);
            }
        }
        return out;
    }();
    return set;
}

// The lowest scalar value the ranges leave out, if any.
std::optional<uint32_t> first_outside(const std::vector<CodeRange>& ranges) {
    uint32_t next = 0;
    for (const auto& r : ranges) {
        if (r.first > next) break;
        next = r.last + 1;
        if (next == kSurrogates) next = kSurrogatesEnd + 1;
    }
    if (next > kLastCodePoint) return std::nullopt;
    return next;
}

Result<std::shared_ptr<const ClosedClass>> close_over_case(const std::string& positive, std::string_view scalars) {
    const Cased& with_cases = cased(scalars);
    QM_TRY(std::vector<CodeRange> members, matched_by(positive, scalars));
    if (members.empty()) return std::shared_ptr<const ClosedClass>();
    // Only the members that have another case are folded, among the
    // characters that have one: a few thousand, where folding all members
    // and matching every scalar value against them took a tenth of a second.
    std::vector<CodeRange> foldable = intersection(members, with_cases.ranges);
    if (foldable.empty()) return std::shared_ptr<const ClosedClass>();
    QM_TRY(std::vector<CodeRange> cases, matched_by("(?i)[" + class_contents(foldable) + "]", with_cases.text));
    std::vector<CodeRange> closed = either(members, cases);
    std::vector<CodeRange> added = without(closed, members);
    if (added.empty()) return std::shared_ptr<const ClosedClass>();
    // The shorter of two spellings of the closed set: its ranges, or the
    // escape itself with the ranges the other cases add.
    std::string listed = class_contents(closed);
    std::string escape_and_added = positive + class_contents(added);
    return std::make_shared<const ClosedClass>(
        ClosedClass{escape_and_added.size() < listed.size() ? std::move(escape_and_added) : std::move(listed),
                    closed.front().first, first_outside(closed)});
}

// The general categories that hold no word character, whole. With them the
// complement of the word characters takes some 3 KB in a class, the rest of
// it (the symbols that are not letters, the format characters but the
// joiners) listed; listed whole it takes 11 KB.
constexpr std::string_view kNonWordCategories =
    R"(\p{Cc}\p{Cn}\p{Co}\p{Z}\p{Pd}\p{Ps}\p{Pe}\p{Pi}\p{Pf}\p{Po}\p{Sm}\p{Sc}\p{Sk}\p{No})";

Result<std::string> find_not_word_contents(std::string_view scalars) {
    QM_TRY(std::vector<CodeRange> word, matched_by(fmt::format("[{}]", kWordSet), scalars));
    QM_TRY(std::vector<CodeRange> categories, matched_by(fmt::format("[{}]", kNonWordCategories), scalars));
    std::vector<CodeRange> not_word = without({{0, kLastCodePoint}}, word);
    // Should a category hold a word character after all, every range is listed.
    if (!intersection(word, categories).empty()) return class_contents(not_word);
    return std::string(kNonWordCategories) + class_contents(without(not_word, categories));
}

}  // namespace

Result<std::string_view> not_word_contents(AllScalars& scalars) {
    static std::mutex mutex;
    static std::string found;
    std::lock_guard lock(mutex);
    if (found.empty()) {
        QM_TRY(std::string contents, find_not_word_contents(scalars.text()));
        found = std::move(contents);
    }
    return std::string_view(found);
}

std::string_view AllScalars::text() {
    if (text_.empty()) {
        text_.reserve(4 * 1024 * 1024 + 512 * 1024);
        for (uint32_t cp = 0; cp <= kLastCodePoint; ++cp) {
            if (cp == kSurrogates) cp = kSurrogatesEnd + 1;
            utf8::append(text_, cp);
        }
    }
    return text_;
}

Result<std::shared_ptr<const ClosedClass>> caseless_property(const std::string& positive, AllScalars& scalars) {
    // Closed once per spelling, for a bounded number of spellings.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ClosedClass>, std::less<>> known;
    constexpr size_t kMaxKnown = 64;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(positive); it != known.end()) return it->second;
    }
    // A property PCRE2 does not know is refused before the scalar values are
    // written out.
    QM_TRY(pcre2_code* known_property, compile_pcre(positive));
    pcre2_code_free(known_property);
    QM_TRY(std::shared_ptr<const ClosedClass> closed, close_over_case(positive, scalars.text()));
    std::lock_guard lock(mutex);
    if (known.size() < kMaxKnown) known.emplace(positive, closed);
    return closed;
}

}  // namespace qm::regex::detail
