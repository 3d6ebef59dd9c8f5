// PCRE2 ignores the caseless flag for a property escape ("(?i)\p{Lu}" still
// matches upper case only), while in the dialect a case-insensitive class
// holds every case of its members. Under (?i) such an escape is written out
// as the ranges of code points it stands for, to which PCRE2 adds the other
// cases itself; a negated escape is the complement of its property's members
// with all their cases.

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <vector>

#include "thelib/base/regex_internal.hpp"
#include "thelib/base/utf8.hpp"

namespace qm::regex::detail {

namespace {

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

// The runs of `scalars` (every Unicode scalar value in order, as UTF-8)
// that `item` matches, each as a range of code points.
Result<std::vector<CodeRange>> runs_of(const std::string& item, const std::string& scalars) {
    QM_TRY(pcre2_code* code, compile_pcre("(?:" + item + ")+"));
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> owned(code, pcre2_code_free);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
    if (!md) return fail("out of memory compiling a pattern");
    std::vector<CodeRange> runs;
    for (size_t from = 0;;) {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(scalars.data()), scalars.size(), from, 0, md.get(),
                             nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return fail("pattern search failed: " + pcre_error_text(rc));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        size_t last = ov[1] - 1;
        while ((static_cast<unsigned char>(scalars[last]) & 0xC0) == 0x80) --last;
        runs.push_back({code_point_at(scalars, ov[0]), code_point_at(scalars, last)});
        from = ov[1];
    }
    return runs;
}

std::string class_contents(const std::vector<CodeRange>& ranges) {
    std::string out;
    for (const auto& r : ranges) {
        // A run of the ordered scalar values may step over the surrogates,
        // which a class must not name.
        if (r.first < kSurrogates && r.last > kSurrogatesEnd) {
            out += fmt::format("\\x{{{:X}}}-\\x{{{:X}}}\\x{{{:X}}}-\\x{{{:X}}}", r.first, kSurrogates - 1,
                               kSurrogatesEnd + 1, r.last);
        } else if (r.first == r.last) {
            out += fmt::format("\\x{{{:X}}}", r.first);
        } else {
            out += fmt::format("\\x{{{:X}}}-\\x{{{:X}}}", r.first, r.last);
        }
    }
    return out;
}

std::vector<CodeRange> complement(const std::vector<CodeRange>& ranges) {
    std::vector<CodeRange> out;
    uint32_t next = 0;
    for (const auto& r : ranges) {
        if (r.first > next) out.push_back({next, r.first - 1});
        next = r.last + 1;
    }
    if (next <= kLastCodePoint) out.push_back({next, kLastCodePoint});
    return out;
}

Result<std::string> expand_caseless_property(std::string_view escape) {
    // "\P{X}", "\p{^X}" and "\P{^X}" (positive again) name X's complement or X.
    const bool braced = escape.size() > 3 && escape[2] == '{';
    const bool caret = braced && escape[3] == '^';
    const bool negated = (escape[1] == 'P') != caret;
    std::string positive = "\\p";
    positive += braced ? "{" + std::string(escape.substr(caret ? 4 : 3)) : std::string(escape.substr(2));
    std::string scalars;
    scalars.reserve(4 * 1024 * 1024 + 512 * 1024);
    for (uint32_t cp = 0; cp <= kLastCodePoint; ++cp) {
        if (cp == kSurrogates) cp = kSurrogatesEnd + 1;
        utf8::append(scalars, cp);
    }
    QM_TRY(std::vector<CodeRange> members, runs_of(positive, scalars));
    if (!negated || members.empty()) return class_contents(members);
    QM_TRY(std::vector<CodeRange> cased, runs_of("(?i)[" + class_contents(members) + "]", scalars));
    return class_contents(complement(cased));
}

}  // namespace

std::optional<std::string> caseless_property(std::string_view escape) {
    // Written out once per spelling, for a bounded number of spellings.
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> known;
    constexpr size_t kMaxKnown = 64;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(escape); it != known.end()) return it->second;
    }
    auto contents = expand_caseless_property(escape);
    if (!contents || contents->empty()) return std::nullopt;
    std::lock_guard lock(mutex);
    if (known.size() < kMaxKnown) known.emplace(std::string(escape), *contents);
    return std::move(*contents);
}

}  // namespace qm::regex::detail
