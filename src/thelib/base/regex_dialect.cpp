// The dialect: a pattern as written by a user or a script, checked and
// translated into the pattern PCRE2 is given.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "thelib/base/regex_internal.hpp"

namespace qm::regex::detail {

namespace {

// The longest translation handed to PCRE2. Reading it takes PCRE2 a few
// milliseconds; a longer one could hardly compile anyway, as PCRE2 holds a
// compiled pattern in 64 KiB. Checked as the translation grows, so a pattern
// whose classes would be written out to hundreds of megabytes stops early.
constexpr size_t kMaxTranslatedBytes = 1 << 20;
// The most different property escapes under (?i) (that PCRE2 knows) in one
// pattern: each is closed over case with a pass over every scalar value
// (some ten milliseconds) unless an earlier pattern used the same spelling.
constexpr size_t kMaxCaselessProperties = 16;

// Unicode white space. PCRE2's own "\s" also holds U+180E, which is not
// white space since Unicode 6.3.
constexpr std::string_view kSpace = R"(\p{White_Space})";
constexpr std::string_view kNotSpace = R"(\P{White_Space})";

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

Error refused(std::string_view what, size_t offset) {
    return fail(fmt::format("{} not supported (at offset {})", what, offset));
}

// A class of one code point.
std::string single(uint32_t cp) { return fmt::format("\\x{{{:X}}}", cp); }

// Reads the pattern's syntax (escapes, \Q..\E, bracket classes, groups with
// their inline flags, comments of the extended mode), refuses what is
// outside the dialect and answers the pattern PCRE2 is given: "\w", "\W",
// "\b" and "\B" written with the Unicode word characters, "\s" and "\S"
// with Unicode white space, inside brackets as outside, and under
// (?i) each property escape as its members with all their cases, in a class
// that caseless matching leaves alone.
class Translator {
public:
    explicit Translator(std::string_view p) : p_(p) {}

    Result<std::string> run() {
        while (i_ < p_.size()) {
            if (out_.size() > kMaxTranslatedBytes) return too_large();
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
        if (out_.size() > kMaxTranslatedBytes) return too_large();
        return std::move(out_);
    }

private:
    enum class Last { Other, Atom, Quantifier, LazyQuantifier };
    // The inline flags the translation depends on.
    struct Flags {
        bool extended = false;
        bool caseless = false;
    };
    // A property escape under (?i), closed over case.
    struct CaselessEscape {
        size_t length;
        bool negated;
        const ClosedClass* closed;
    };
    // The property escapes under (?i) of one bracket class, each once.
    struct CaselessMembers {
        std::vector<const ClosedClass*> positive, negated;
        void add(const CaselessEscape& e) {
            auto& list = e.negated ? negated : positive;
            if (std::find(list.begin(), list.end(), e.closed) == list.end()) list.push_back(e.closed);
        }
        bool empty() const { return positive.empty() && negated.empty(); }
    };

    Error too_large() const {
        return fail(fmt::format("regular expression is too large: more than {} KiB with its classes written out "
                                "(at offset {})",
                                kMaxTranslatedBytes >> 10, i_));
    }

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
    void escape_with_argument() {
        char n = p_[i_ + 1];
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

    // Under (?i), the property escape at i_ ("\p{Lu}", "\pL", "\P{^Lu}")
    // closed over case; nothing when there is none, or when PCRE2 may read it
    // as written. Each spelling is closed once per pattern.
    Result<std::optional<CaselessEscape>> caseless_escape() {
        const char n = p_[i_ + 1];
        if (!flags_.caseless || (n != 'p' && n != 'P') || i_ + 2 >= p_.size()) return {std::nullopt};
        // "\P{X}", "\p{^X}" and "\P{^X}" (positive again) name X's complement or X.
        const bool braced = p_[i_ + 2] == '{';
        const size_t end = braced ? p_.find('}', i_ + 3) : i_ + 2;
        if (end == std::string_view::npos) return {std::nullopt};  // PCRE2 reports it
        const bool caret = braced && i_ + 3 < end && p_[i_ + 3] == '^';
        std::string positive = "\\p";
        if (braced) {
            const size_t name = caret ? i_ + 4 : i_ + 3;
            positive += "{" + std::string(p_.substr(name, end + 1 - name));
        } else {
            positive += p_[i_ + 2];
        }
        auto it = closed_.find(positive);
        if (it == closed_.end()) {
            auto closed = caseless_property(positive, scalars_);
            // A property PCRE2 does not know is left for it to report.
            if (closed && ++known_properties_ > kMaxCaselessProperties) {
                return fail(fmt::format("more than {} different property classes under (?i) (at offset {})",
                                        kMaxCaselessProperties, i_));
            }
            it = closed_.emplace(std::move(positive), closed ? std::move(*closed) : nullptr).first;
        }
        if (!it->second) return {std::nullopt};
        return {CaselessEscape{end + 1 - i_, (n == 'P') != caret, it->second.get()}};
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
        QM_TRY(std::optional<CaselessEscape> property, caseless_escape());
        if (property) {
            out_ += fmt::format("(?-i:[{}{}])", property->negated ? "^" : "", property->closed->contents);
            i_ += property->length;
            last_ = Last::Atom;
            return {};
        }
        std::string replacement;
        if (n == 'w') replacement = word_class();
        else if (n == 'W') replacement = not_word_class();
        else if (n == 's') replacement = kSpace;
        else if (n == 'S') replacement = kNotSpace;
        else if (n == 'b') replacement = word_boundary();
        else if (n == 'B') replacement = not_word_boundary();
        if (replacement.empty()) {
            escape_with_argument();
            return {};
        }
        out_ += replacement;
        i_ += 2;
        last_ = (n == 'b' || n == 'B') ? Last::Other : Last::Atom;
        return {};
    }

    // A bracket class. A class inside it ("[:lower:]", "\d", "\p{L}") can be
    // neither end of a range: "[a-[:lower:]]" is refused, not read as "a",
    // "-" and the lower-case letters. "\W" is written out as the characters
    // that are not word characters, so the class stays one class: a class
    // rewritten as alternatives would cost a backtracking entry per
    // character repeated, which a long run of them overflows.
    Status class_set() {
        const size_t opening = out_.size();
        take(1, Last::Atom);
        const bool negated = i_ < p_.size() && p_[i_] == '^';
        if (negated) take(1, Last::Atom);
        const size_t body = out_.size();
        CaselessMembers properties;
        enum class Item { None, Single, Class, RangeEnd };
        Item previous = Item::None;
        bool in_range = false;
        if (i_ < p_.size() && p_[i_] == ']') {
            take(1, Last::Atom);
            previous = Item::Single;
        }
        while (i_ < p_.size()) {
            if (out_.size() > kMaxTranslatedBytes) return too_large();
            const char c = p_[i_];
            const size_t start = i_;
            if (c == ']') {
                take(1, Last::Atom);
                if (!properties.empty()) rewrite_class(opening, body, negated, properties);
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
                QM_TRY(std::optional<CaselessEscape> property, caseless_escape());
                if (property) {
                    properties.add(*property);
                    i_ += property->length;
                } else if (n == 'Q') {
                    quoted();
                } else if (n == 'w' || n == 's' || n == 'S') {
                    out_ += n == 'w' ? kWordSet : n == 's' ? kSpace : kNotSpace;
                    i_ += 2;
                } else if (n == 'W') {
                    QM_TRY(std::string_view not_word, not_word_contents(scalars_));
                    out_ += not_word;
                    i_ += 2;
                } else {
                    escape_with_argument();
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

    // Writes the class whose "[" is out_[opening] and whose members begin at
    // out_[body] again, its property escapes under (?i) taken out of it: a
    // character is in the class when it is in one of their closed classes,
    // which caseless matching leaves alone, or in what is left of the class,
    // read caselessly as before. A closed class is never folded again, so
    // PCRE2 compiles each copy of it as quickly as without (?i).
    void rewrite_class(size_t opening, size_t body, bool negated, const CaselessMembers& properties) {
        std::string rest = out_.substr(body, out_.size() - 1 - body);
        out_.resize(opening);
        std::string positive;
        for (const ClosedClass* c : properties.positive) positive += c->contents;
        // Negated escapes whose closed class holds every character add nothing.
        std::vector<const ClosedClass*> negated_escapes;
        for (const ClosedClass* c : properties.negated) {
            if (c->outsider) negated_escapes.push_back(c);
        }
        if (!rest.empty()) {
            // What is left began at a member, so a "^", "]" or "-" there is
            // a literal.
            if (rest[0] == '^' || rest[0] == ']' || rest[0] == '-') rest.insert(0, 1, '\\');
            // A class of blanks (under (?xx)) or of "\Q\E" alone would hold
            // nothing, which PCRE2 refuses: a member of the escapes' classes
            // put first keeps it open and changes neither form below.
            std::optional<uint32_t> member;
            if (!properties.positive.empty()) member = properties.positive.front()->member;
            else if (!negated_escapes.empty()) member = negated_escapes.front()->outsider;
            if (member && rest.find_first_not_of(" \t\\QE") == std::string::npos) rest.insert(0, single(*member));
        }
        // One class of a character each, complemented in a negated class.
        const char* complement = negated ? "^" : "";
        const char* kept = negated ? "" : "^";
        std::vector<std::string> classes;
        if (!positive.empty()) classes.push_back(fmt::format("(?-i:[{}{}])", complement, positive));
        for (const ClosedClass* c : negated_escapes) classes.push_back(fmt::format("(?-i:[{}{}])", kept, c->contents));
        if (!rest.empty()) classes.push_back(fmt::format("[{}{}]", complement, rest));
        if (classes.size() == 1) {
            out_ += classes.front();
        } else if (classes.empty()) {
            out_ += negated ? "(?s:.)" : "(?!)";  // any character, or none
        } else if (negated) {
            // In none of them: in each complement, checked ahead but the last.
            out_ += "(?:";
            for (size_t k = 0; k + 1 < classes.size(); ++k) out_ += "(?=" + classes[k] + ")";
            out_ += classes.back() + ")";
        } else {
            // In one of them. Atomic, as a class: each alternative is one
            // character, and one that holds it is enough.
            out_ += "(?>" + classes.front();
            for (size_t k = 1; k < classes.size(); ++k) out_ += "|" + classes[k];
            out_ += ")";
        }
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
    // The property escapes under (?i) met so far, by positive spelling, and
    // how many of them PCRE2 knows.
    std::map<std::string, std::shared_ptr<const ClosedClass>, std::less<>> closed_;
    size_t known_properties_ = 0;
    AllScalars scalars_;
};

}  // namespace

Result<std::string> translate(std::string_view pattern) { return Translator(pattern).run(); }

}  // namespace qm::regex::detail
