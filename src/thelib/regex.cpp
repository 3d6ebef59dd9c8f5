/*
 * Runs patterns through PCRE2 while holding them to a smaller dialect. Regex::compile scans the
 * pattern's text for constructs outside the dialect, compiles it, checks the result once more and
 * sets limits for matching. find does one search and turns PCRE2's offsets into spans of the
 * subject; is_match and find_all are built on it. Compiled code and limits stay in a shared Impl,
 * while each search makes its own match data.
 */
#include "thelib/regex.hpp"

// Must come before pcre2.h, which uses it to map the plain function names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace qm::regex {

namespace {

// Bounds on the work of one pcre2_match call, so that a pattern with heavy backtracking gives up.
// The heap limit is counted in KiB, here 64 MiB.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 50'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Look-around, back-references, recursion, callouts and verbs are outside
// the dialect. Scans the pattern's syntax (escapes, \Q..\E, classes).
std::optional<std::string> unsupported_construct(std::string_view p) {
    bool in_class = false;
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            // A lone backslash at the end is left for pcre2_compile to report.
            if (i + 1 >= p.size()) return std::nullopt;
            char n = p[i + 1];
            if (n == 'Q') {
                size_t e = p.find("\\E", i + 2);
                if (e == std::string_view::npos) return std::nullopt;
                // Lands on the "E", and the loop's ++i steps past it. In "\Qa\E(" the "\E" is at
                // 3, i becomes 4 and the scan resumes at the "(".
                i = e + 1;
                continue;
            }
            // Inside a class "\1" is a character code, not a reference, and "\0" is one
            // everywhere.
            if (!in_class && ((is_digit(n) && n != '0') || n == 'k' || n == 'g')) {
                return "back-references are not supported";
            }
            ++i;
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
            // A "]" or "^]" right after the opening bracket is a literal.
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') ++i;
            continue;
        }
        if (c != '(' || i + 1 >= p.size()) continue;
        std::string_view rest = p.substr(i + 1);
        if (rest.rfind("*", 0) == 0) return "verbs and look-around are not supported";
        if (rest.rfind("?=", 0) == 0 || rest.rfind("?!", 0) == 0 || rest.rfind("?<=", 0) == 0 ||
            rest.rfind("?<!", 0) == 0) {
            return "look-around is not supported";
        }
        // A sign counts only with a digit after it: "(?-1)" is refused as recursion, while "(?-i)"
        // passes as an option setting.
        if (rest.rfind("?P=", 0) == 0 || rest.rfind("?P>", 0) == 0 || rest.rfind("?&", 0) == 0 ||
            rest.rfind("?R", 0) == 0 || (rest.size() > 1 && rest[0] == '?' && (is_digit(rest[1]) || rest[1] == '+' || rest[1] == '-') &&
                                         rest.size() > 2 && (is_digit(rest[1]) ? true : is_digit(rest[2])))) {
            return "recursion and back-references are not supported";
        }
        if (rest.rfind("?C", 0) == 0) return "callouts are not supported";
        if (rest.rfind("?(", 0) == 0) return "conditional groups are not supported";
    }
    return std::nullopt;
}

}  // namespace

// Owns both PCRE2 objects. The null checks matter because compile can drop an Impl before its
// match context exists.
struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    uint32_t groups = 0;
    ~Impl() {
        if (mctx) pcre2_match_context_free(mctx);
        if (code) pcre2_code_free(code);
    }
};

// `subject` must be the text that was searched, since groups hold only offsets. A group that took
// no part reads as empty, just like one that matched nothing.
std::string_view Match::text_of(std::string_view subject, size_t group) const {
    if (group >= groups.size() || !groups[group]) return {};
    return subject.substr(groups[group]->start, groups[group]->end - groups[group]->start);
}

Result<Regex> Regex::compile(std::string_view pattern) {
    if (auto why = unsupported_construct(pattern)) return fail(*why);
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE offset = 0;
    // With these options "$" matches only at the very end, not before a last newline, classes such
    // as \w follow Unicode, and invalid UTF-8 in the subject does not make the match fail with an
    // error. \C is refused because it could split a character.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF |
                                         PCRE2_NEVER_BACKSLASH_C,
                                     &err, &offset, cctx);
    pcre2_compile_context_free(cctx);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        return fail(std::string(reinterpret_cast<char*>(buf)) + " at offset " + std::to_string(offset));
    }
    auto impl = std::make_shared<Impl>();
    // Handed over before the next check, so its early return frees the code too.
    impl->code = code;
    uint32_t backref = 0;
    pcre2_pattern_info(code, PCRE2_INFO_BACKREFMAX, &backref);
    if (backref > 0) return fail("back-references are not supported");
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
    // The result is not needed: without JIT code pcre2_match uses its interpreter.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    impl->mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl->mctx, kDepthLimit);
    pcre2_set_heap_limit(impl->mctx, kHeapLimitKiB);
    Regex r;
    r.impl_ = std::move(impl);
    return r;
}

size_t Regex::group_count() const { return impl_->groups; }

std::optional<Match> Regex::find(std::string_view subject, size_t from) const {
    if (from > subject.size()) return std::nullopt;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    // The whole subject is passed with an offset, not a cut-off tail, so "^" and "\b" still see
    // what precedes `from`. A negative rc, whether no match or a limit reached, gives nullopt.
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md,
                         impl_->mctx);
    std::optional<Match> out;
    if (rc > 0) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        Match m;
        m.groups.resize(impl_->groups + 1);
        for (uint32_t g = 0; g <= impl_->groups; ++g) {
            // rc is one more than the highest group set. For "(a)|(b)", matching "a" gives rc 2,
            // so group 2 is not read; matching "b" gives rc 3 with group 1 marked unset.
            if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) m.groups[g] = Span{ov[2 * g], ov[2 * g + 1]};
        }
        m.whole = *m.groups[0];
        out = std::move(m);
    }
    pcre2_match_data_free(md);
    return out;
}

bool Regex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::vector<Match> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    size_t pos = 0;
    std::optional<size_t> last_end;
    // Steps over UTF-8 continuation bytes (10xxxxxx), so the next search starts on a character. At
    // the subject's end it answers size + 1, which ends the loop.
    auto next_char = [&](size_t i) {
        ++i;
        while (i < subject.size() && (static_cast<unsigned char>(subject[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    while (pos <= subject.size()) {
        auto m = find(subject, pos);
        if (!m) break;
        // An empty match right where the last one ended is skipped, otherwise the loop would find
        // it forever. "a*" on "baac" gives 0-0, 1-3 and 4-4; the empty match at 3 is dropped
        // because "aa" ended there.
        if (m->whole.start == m->whole.end && last_end && *last_end == m->whole.start) {
            pos = next_char(m->whole.start);
            continue;
        }
        last_end = m->whole.end;
        pos = m->whole.end;
        out.push_back(std::move(*m));
    }
    return out;
}

}  // namespace qm::regex
