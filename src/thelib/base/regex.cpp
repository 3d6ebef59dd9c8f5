#include "thelib/base/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "thelib/base/utf8.hpp"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace qm::regex {

namespace {

constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
// The compiled code's stack per thread; a search that needs more is made
// again by the interpreter, under the heap limit.
constexpr size_t kJitStackBytes = 8u << 20;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

// The Unicode word characters, as the contents of a bracket class.
constexpr std::string_view kWordSet = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";

std::string word_class() { return fmt::format("[{}]", kWordSet); }
std::string not_word_class() { return fmt::format("[^{}]", kWordSet); }
std::string word_boundary() {
    std::string w = word_class();
    return fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", w);
}
std::string not_word_boundary() {
    std::string w = word_class();
    return fmt::format("(?:(?<={0})(?={0})|(?<!{0})(?!{0}))", w);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The members of a named POSIX class ("[:alpha:]"), as bracket-class contents.
std::optional<std::string_view> ascii_posix_class(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
        {"alnum", "0-9A-Za-z"},     {"alpha", "A-Za-z"},   {"ascii", "\\x00-\\x7F"},
        {"blank", "\\t "},          {"cntrl", "\\x00-\\x1F\\x7F"}, {"digit", "0-9"},
        {"graph", "!-~"},           {"lower", "a-z"},      {"print", " -~"},
        {"punct", "!-/:-@\\[-`{-~"}, {"space", "\\t\\n\\v\\f\\r "}, {"upper", "A-Z"},
        {"word", "0-9A-Za-z_"},     {"xdigit", "0-9A-Fa-f"},
    };
    for (const auto& [n, members] : kClasses) {
        if (n == name) return members;
    }
    return std::nullopt;
}

// The members of a property escape ("\p{Lu}", "\pL", "\P{Greek}") with all
// their cases, as the contents of a bracket class; nothing when PCRE2 does
// not know the property (it then reports the pattern's fault itself).
std::optional<std::string> caseless_property(std::string_view escape);

Error refused(std::string_view what, size_t offset) {
    return fail(fmt::format("{} not supported (at offset {})", what, offset));
}

// Reads the pattern's syntax (escapes, \Q..\E, bracket classes, groups with
// their inline flags, comments of the extended mode), refuses what is
// outside the dialect and answers the pattern PCRE2 is given: "\w", "\W",
// "\b" and "\B" written with the Unicode word characters above.
class Translator {
public:
    explicit Translator(std::string_view p) : p_(p) {}

    Result<std::string> run() {
        while (i_ < p_.size()) {
            char c = p_[i_];
            if (flags_.extended && is_space(c)) {
                out_ += c;
                ++i_;
                continue;
            }
            if (flags_.extended && c == '#') {
                size_t e = p_.find('\n', i_);
                e = e == std::string_view::npos ? p_.size() : e;
                out_.append(p_.substr(i_, e - i_));
                i_ = e;
                continue;
            }
            switch (c) {
                case '\\': QM_CHECK(escape_outside()); break;
                case '[': QM_CHECK(class_set()); break;
                case '(': QM_CHECK(open_group()); break;
                case ')':
                    if (!scopes_.empty()) {
                        flags_ = scopes_.back();
                        scopes_.pop_back();
                    }
                    take(1, Last::Atom);
                    break;
                case '*':
                case '+':
                case '?': QM_CHECK(quantifier(1)); break;
                case '{': {
                    size_t n = counted_repetition();
                    if (n) {
                        QM_CHECK(quantifier(n));
                    } else {
                        take(1, Last::Atom);
                    }
                    break;
                }
                default: take(1, Last::Atom);
            }
        }
        return std::move(out_);
    }

private:
    enum class Last { Other, Atom, Quantifier, LazyQuantifier };
    // The inline flags the translation depends on.
    struct Flags {
        bool extended = false;
        bool caseless = false;
    };

    void take(size_t n, Last last) {
        out_.append(p_.substr(i_, n));
        i_ += n;
        last_ = last;
    }

    bool at(size_t k, std::string_view s) const { return p_.substr(i_ + k, s.size()) == s; }

    // "{n}", "{n,}" or "{n,m}" at i_: its length, else 0 (a literal brace).
    size_t counted_repetition() const {
        size_t k = i_ + 1;
        size_t digits = 0;
        while (k < p_.size() && is_digit(p_[k])) ++k, ++digits;
        if (!digits) return 0;
        if (k < p_.size() && p_[k] == ',') {
            ++k;
            while (k < p_.size() && is_digit(p_[k])) ++k;
        }
        if (k < p_.size() && p_[k] == '}') return k + 1 - i_;
        return 0;
    }

    Status quantifier(size_t n) {
        if (last_ == Last::Quantifier && p_[i_] == '+') return refused("possessive repetition is", i_);
        if (last_ == Last::Quantifier && p_[i_] == '?' && n == 1) {
            take(1, Last::LazyQuantifier);
            return {};
        }
        take(n, Last::Quantifier);
        return {};
    }

    // Copies "\x{..}", "\p{..}", "\pL" and the like whole, so their braces
    // are not read as a repetition; "\u{..}", "\uXXXX" and "\UXXXXXXXX"
    // become "\x{..}".
    void escape_with_argument(bool in_class) {
        char n = p_[i_ + 1];
        if ((n == 'p' || n == 'P') && flags_.caseless && i_ + 2 < p_.size()) {
            size_t e = p_[i_ + 2] == '{' ? p_.find('}', i_ + 3) : i_ + 2;
            size_t length = e == std::string_view::npos ? p_.size() - i_ : e + 1 - i_;
            if (auto members = caseless_property(p_.substr(i_, length))) {
                out_ += in_class ? *members : "[" + *members + "]";
                i_ += length;
                last_ = Last::Atom;
                return;
            }
        }
        if (n == 'u' || n == 'U') {
            size_t start = i_ + 2, end = start;
            if (start < p_.size() && p_[start] == '{') {
                end = p_.find('}', start);
                if (end != std::string_view::npos) {
                    out_ += fmt::format("\\x{{{}}}", p_.substr(start + 1, end - start - 1));
                    i_ = end + 1;
                    last_ = Last::Atom;
                    return;
                }
            } else {
                size_t digits = n == 'u' ? 4 : 8;
                while (end < p_.size() && end - start < digits && std::isxdigit(static_cast<unsigned char>(p_[end]))) ++end;
                if (end - start == digits) {
                    out_ += fmt::format("\\x{{{}}}", p_.substr(start, digits));
                    i_ = end;
                    last_ = Last::Atom;
                    return;
                }
            }
        }
        if ((n == 'x' || n == 'p' || n == 'P' || n == 'N' || n == 'o') && i_ + 2 < p_.size() && p_[i_ + 2] == '{') {
            size_t e = p_.find('}', i_ + 3);
            take(e == std::string_view::npos ? p_.size() - i_ : e + 1 - i_, Last::Atom);
            return;
        }
        if ((n == 'p' || n == 'P' || n == 'c') && i_ + 2 < p_.size()) {
            take(3, Last::Atom);
            return;
        }
        take(2, Last::Atom);
    }

    // "\Q..\E" (or to the end): literal text.
    void quoted() {
        size_t e = p_.find("\\E", i_ + 2);
        take(e == std::string_view::npos ? p_.size() - i_ : e + 2 - i_, Last::Atom);
    }

    Status escape_outside() {
        if (i_ + 1 >= p_.size()) {
            take(1, Last::Atom);  // PCRE2 reports the trailing backslash
            return {};
        }
        char n = p_[i_ + 1];
        if (is_digit(n) && n != '0') return refused("back-references are", i_);
        if (n == 'k' || n == 'g') return refused("back-references and subroutine calls are", i_);
        if (n == 'K') return refused("\\K is", i_);
        if (n == 'Q') {
            quoted();
            return {};
        }
        std::string replacement;
        if (n == 'w') replacement = word_class();
        else if (n == 'W') replacement = not_word_class();
        else if (n == 'b') replacement = word_boundary();
        else if (n == 'B') replacement = not_word_boundary();
        if (replacement.empty()) {
            escape_with_argument(false);
            return {};
        }
        out_ += replacement;
        i_ += 2;
        last_ = (n == 'w' || n == 'W') ? Last::Atom : Last::Other;
        return {};
    }

    // A bracket class. A class inside it ("[:lower:]", "\d", "\p{L}") can be
    // neither end of a range: "[a-[:lower:]]" is refused, not read as "a",
    // "-" and the lower-case letters.
    Status class_set() {
        take(1, Last::Atom);
        if (i_ < p_.size() && p_[i_] == '^') take(1, Last::Atom);
        enum class Item { None, Single, Class, RangeEnd };
        Item previous = Item::None;
        bool in_range = false;
        if (i_ < p_.size() && p_[i_] == ']') {
            take(1, Last::Atom);
            previous = Item::Single;
        }
        while (i_ < p_.size()) {
            const char c = p_[i_];
            const size_t start = i_;
            if (c == ']') {
                take(1, Last::Atom);
                return {};
            }
            if (c == '-' && !in_range && (previous == Item::Single || previous == Item::Class) &&
                i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
                if (previous == Item::Class) return refused("a class as the start or end of a range is", start);
                in_range = true;
                take(1, Last::Atom);
                continue;
            }
            Item item = Item::Single;
            // "[:alpha:]", and the collating forms "[.a.]" and "[=a=]" PCRE2 refuses.
            const size_t e = c == '[' && i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '.' || p_[i_ + 1] == '=')
                                 ? p_.find(std::string{p_[i_ + 1], ']'}, i_ + 2)
                                 : std::string_view::npos;
            if (e != std::string_view::npos) {
                item = Item::Class;
                // The named POSIX classes hold ASCII characters only.
                if (auto ascii = ascii_posix_class(p_.substr(i_ + 2, e - i_ - 2)); p_[i_ + 1] == ':' && ascii) {
                    out_ += *ascii;
                    i_ = e + 2;
                } else {
                    take(e + 2 - i_, Last::Atom);
                }
            } else if (c == '\\' && i_ + 1 < p_.size()) {
                char n = p_[i_ + 1];
                if (std::string_view("dDwWsSpP").find(n) != std::string_view::npos) item = Item::Class;
                if (n == 'Q') {
                    quoted();
                } else if (n == 'w') {
                    out_ += kWordSet;
                    i_ += 2;
                } else {
                    escape_with_argument(true);
                }
            } else {
                take(1, Last::Atom);
            }
            if (in_range) {
                if (item == Item::Class) return refused("a class as the start or end of a range is", start - 1);
                item = Item::RangeEnd;
                in_range = false;
            }
            previous = item;
        }
        return {};
    }

    Status open_group() {
        size_t start = i_;
        if (at(1, "*")) return refused("verbs and \"(*\" controls are", start);
        if (!at(1, "?")) {
            scopes_.push_back(flags_);
            take(1, Last::Other);
            return {};
        }
        if (at(2, "=") || at(2, "!") || at(2, "<=") || at(2, "<!") || at(2, "*")) {
            return refused("look-around is", start);
        }
        if (at(2, ">")) return refused("atomic groups are", start);
        if (at(2, "|")) return refused("branch reset groups are", start);
        if (at(2, "(")) return refused("conditional groups are", start);
        if (at(2, "C")) return refused("callouts are", start);
        if (at(2, "P=") || at(2, "P>") || at(2, "&") || at(2, "R") || (i_ + 2 < p_.size() && is_digit(p_[i_ + 2])) ||
            ((at(2, "+") || at(2, "-")) && i_ + 3 < p_.size() && is_digit(p_[i_ + 3]))) {
            return refused("recursion, subroutine calls and back-references are", start);
        }
        if (at(2, "#")) {
            // A comment leaves the item before it open to a repetition.
            size_t e = p_.find(')', i_);
            take(e == std::string_view::npos ? p_.size() - i_ : e + 1 - i_, last_);
            return {};
        }
        // Inline flags: "(?flags)" sets them for the rest of the group,
        // "(?flags:" opens a group with them.
        size_t k = i_ + 2;
        bool on = true;
        Flags flags = flags_;
        while (k < p_.size() && (is_ascii_alpha(p_[k]) || p_[k] == '-' || p_[k] == '^')) {
            if (p_[k] == '-') on = false;
            else if (p_[k] == '^') flags = Flags{};
            else if (p_[k] == 'x') flags.extended = on;
            else if (p_[k] == 'i') flags.caseless = on;
            ++k;
        }
        if (k < p_.size() && p_[k] == ')') {
            take(k + 1 - i_, Last::Other);
            flags_ = flags;
            return {};
        }
        scopes_.push_back(flags_);
        if (k < p_.size() && p_[k] == ':') {
            take(k + 1 - i_, Last::Other);
            flags_ = flags;
            return {};
        }
        take(2, Last::Other);  // a named group or a fault PCRE2 reports
        return {};
    }

    std::string_view p_;
    size_t i_ = 0;
    std::string out_;
    Flags flags_;
    std::vector<Flags> scopes_;
    Last last_ = Last::Other;
};

struct JitStack {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
    ~JitStack() {
        if (stack) pcre2_jit_stack_free(stack);
    }
};

pcre2_jit_stack* jit_stack_of_thread(void*) {
    thread_local JitStack s;
    return s.stack;
}

std::string pcre_error_text(int code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code, buf, sizeof buf);
    return reinterpret_cast<char*>(buf);
}

Result<pcre2_code*> compile_pcre(std::string_view pattern) {
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    if (!cctx) return fail("out of memory compiling a pattern");
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF |
                                         PCRE2_NEVER_BACKSLASH_C,
                                     &err, &offset, cctx);
    pcre2_compile_context_free(cctx);
    if (!code) return fail(fmt::format("{} at offset {}", pcre_error_text(err), offset));
    return code;
}

// ---- property escapes under (?i) ----
//
// PCRE2 ignores the caseless flag for a property escape ("(?i)\p{Lu}" still
// matches upper case only), while in the dialect a case-insensitive class
// holds every case of its members. Under (?i) such an escape is written out
// as the ranges of code points it stands for, to which PCRE2 adds the other
// cases itself; a negated escape is the complement of its property's members
// with all their cases.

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

struct MatchData {
    pcre2_match_data* md;
    explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() {
        if (md) pcre2_match_data_free(md);
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

Error limit_error(int rc) {
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT: return fail("pattern search stopped: the match limit was reached on this text");
        case PCRE2_ERROR_DEPTHLIMIT: return fail("pattern search stopped: the depth limit was reached on this text");
        case PCRE2_ERROR_HEAPLIMIT: return fail("pattern search stopped: the heap limit was reached on this text");
        default: return fail("pattern search failed: " + pcre_error_text(rc));
    }
}

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    uint32_t groups = 0;
    ~Impl() {
        if (mctx) pcre2_match_context_free(mctx);
        if (code) pcre2_code_free(code);
    }

    // One search at `from`: 1 and the ovector filled, 0 for no match, or the
    // failure. When the compiled code's stack is too small for this text the
    // search is made again by the interpreter, whose limits then apply.
    Result<bool> search(std::string_view subject, size_t from, pcre2_match_data* md) const {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md, mctx);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, PCRE2_NO_JIT,
                             md, mctx);
        }
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) return limit_error(rc);
        return true;
    }

    // Fills `m` from the last search, reusing its memory.
    void fill(pcre2_match_data* md, Match& m) const {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t pairs = pcre2_get_ovector_count(md);
        m.groups.assign(groups + 1, std::nullopt);
        for (uint32_t g = 0; g <= groups && g < pairs; ++g) {
            if (ov[2 * g] != PCRE2_UNSET) m.groups[g] = Span{ov[2 * g], ov[2 * g + 1]};
        }
        m.whole = *m.groups[0];
    }
};

std::string_view Match::text_of(std::string_view subject, size_t group) const {
    if (group >= groups.size() || !groups[group]) return {};
    return subject.substr(groups[group]->start, groups[group]->end - groups[group]->start);
}

Result<Regex> Regex::compile(std::string_view pattern) {
    QM_TRY(std::string translated, Translator(pattern).run());
    auto code = compile_pcre(translated);
    if (!code) {
        // Describe the fault in the caller's own pattern when it has one.
        auto original = compile_pcre(pattern);
        if (original) pcre2_code_free(*original);
        return original ? std::move(code).take_error() : std::move(original).take_error();
    }
    auto impl = std::make_shared<Impl>();
    impl->code = *code;
    uint32_t backref = 0;
    pcre2_pattern_info(impl->code, PCRE2_INFO_BACKREFMAX, &backref);
    if (backref > 0) return fail("back-references are not supported");
    pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
    pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);
    impl->mctx = pcre2_match_context_create(nullptr);
    if (!impl->mctx) return fail("out of memory compiling a pattern");
    pcre2_set_match_limit(impl->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl->mctx, kDepthLimit);
    pcre2_set_heap_limit(impl->mctx, kHeapLimitKiB);
    pcre2_jit_stack_assign(impl->mctx, jit_stack_of_thread, nullptr);
    Regex r;
    r.impl_ = std::move(impl);
    return r;
}

size_t Regex::group_count() const { return impl_->groups; }

Result<std::optional<Match>> Regex::find(std::string_view subject, size_t from) const {
    if (from > subject.size()) return std::optional<Match>();
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    QM_TRY(bool found, impl_->search(subject, from, data.md));
    if (!found) return std::optional<Match>();
    Match m;
    impl_->fill(data.md, m);
    return std::optional<Match>(std::move(m));
}

Result<bool> Regex::is_match(std::string_view subject) const {
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    return impl_->search(subject, 0, data.md);
}

Status Regex::for_each_match(std::string_view subject, const std::function<Status(const Match&)>& visit) const {
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    auto next_char = [&](size_t i) {
        ++i;
        while (i < subject.size() && (static_cast<unsigned char>(subject[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    size_t pos = 0;
    std::optional<size_t> last_end;
    Match m;
    while (pos <= subject.size()) {
        QM_TRY(bool found, impl_->search(subject, pos, data.md));
        if (!found) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
        size_t start = ov[0], end = ov[1];
        if (start == end && last_end && *last_end == start) {
            pos = next_char(start);
            continue;
        }
        impl_->fill(data.md, m);
        QM_CHECK(visit(m));
        last_end = end;
        pos = end;
    }
    return {};
}

Result<std::vector<Match>> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    QM_CHECK(for_each_match(subject, [&](const Match& m) -> Status {
        out.push_back(m);
        return {};
    }));
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qm::regex
