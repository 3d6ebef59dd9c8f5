#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "test_support.hpp"
#include "thelib/base/regex.hpp"
#include "thelib/base/utf8.hpp"
#include "thelib/base/version.hpp"

using qm::regex::Regex;

namespace {

// The texts of every match of `pattern` in `subject`, in order.
std::vector<std::string> texts_found(const std::string& pattern, const std::string& subject) {
    std::vector<std::string> texts;
    auto re = Regex::compile(pattern);
    EXPECT_TRUE(re.ok()) << pattern << ": " << re.error();
    if (!re) return texts;
    auto all = re->find_all(subject);
    EXPECT_TRUE(all.ok()) << pattern << ": " << all.error();
    if (!all) return texts;
    for (const auto& m : *all) texts.emplace_back(m.text_of(subject));
    return texts;
}

}  // namespace

TEST(Regex, RefusesWhatIsOutsideTheDialect) {
    struct Case {
        const char* pattern;
        const char* error_part;  // empty: the pattern compiles
    } cases[] = {
        {"a(?=b)", "look-around"}, {"a(?!b)", "look-around"}, {"(?<=a)b", "look-around"},
        {"(?<!a)b", "look-around"}, {"(*pla:a)", "verbs"}, {"(*UTF)a", "verbs"},
        {"(a)\\1", "back-references"}, {"(?<n>a)\\k<n>", "back-references"}, {"(a)\\g1", "back-references"},
        {"(?P<n>a)(?P=n)", "recursion"}, {"(a|(?R))", "recursion"}, {"(?1)(a)", "recursion"},
        {"(a)(?-1)", "recursion"}, {"(?&n)(?<n>a)", "recursion"},
        {"a++", "possessive"}, {"a*+", "possessive"}, {"a?+", "possessive"}, {"a{2}+", "possessive"},
        {"a{2,}+", "possessive"}, {"(ab)++", "possessive"}, {"\\d++", "possessive"}, {"\\x{41}*+", "possessive"},
        {"(?>a+)b", "atomic"}, {"(?(1)a|b)", "conditional"}, {"(?C1)a", "callouts"}, {"a\\Kb", "\\K"},
        {"(?|(a)|(b))", "branch reset"},
        // A class is neither end of a range (not "a", "-" and the class).
        {"[a-[:lower:]]", "range"}, {"[[:lower:]-z]", "range"}, {"[a-\\d]", "range"}, {"[\\w-z]", "range"},
        {"[^0-\\p{L}]", "range"}, {"(?i)[\\P{Lu}-z]", "range"}, {"[a-b-c-[:digit:]]", "range"},
        {"[[:alpha:]-]", ""}, {"[-[:alpha:]]", ""}, {"[\\d-]", ""}, {"[a-z-[:digit:]]", ""}, {"[a\\-[:digit:]]", ""},
        // A comment of the extended mode ends at its line: what follows is read.
        {"(?x)#[\n(?=a)", "look-around"},
        // Compiles: the same characters as literals, inside classes, quoted or commented.
        {"[(?=]", ""}, {"\\(?=x", ""}, {"\\Q(?=\\E", ""}, {"(?#(?=x)a", ""}, {"[[:alpha:](?=)]", ""},
        {"a\\0", ""}, {"(?i)abc", ""}, {"(?:a)(?<name>b)(?P<other>c)", ""}, {"[]a]", ""}, {"a+?", ""},
        {"a{2}?", ""}, {"\\x{41}+", ""}, {"\\p{Greek}+", ""}, {"a{,2}+", ""}, {"[a+]+", ""}, {"(?x)a + # + +\n", ""},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        if (*c.error_part == '\0') {
            EXPECT_TRUE(re.ok()) << c.pattern << ": " << re.error();
        } else {
            ASSERT_FALSE(re.ok()) << c.pattern;
            EXPECT_NE(re.error().find(c.error_part), std::string::npos) << c.pattern << ": " << re.error();
            EXPECT_NE(re.error().find("not supported"), std::string::npos) << re.error();
        }
    }
}

TEST(Regex, SyntaxErrorsDescribeTheCallersPattern) {
    auto re = Regex::compile("(\\w");
    ASSERT_FALSE(re.ok());
    // The offset is that of the pattern as written, not of its translation.
    EXPECT_NE(re.error().find("at offset 3"), std::string::npos) << re.error();
    // An unknown property is reported as PCRE2 sees it, under (?i) too.
    re = Regex::compile("(?i)a\\p{Nope}");
    ASSERT_FALSE(re.ok());
    EXPECT_NE(re.error().find("unknown property"), std::string::npos) << re.error();
}

TEST(Regex, UnicodeAwareClassesAndAnchors) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* first_match;  // nullptr: no match
    } cases[] = {
        {"^\\d+$", "١٢٣", "١٢٣"},              // Arabic-Indic digits are digits
        {"\\d+", "x²y", nullptr},               // a superscript is a number, not a decimal digit
        {"^\\w+$", "日本語", "日本語"},         // CJK letters are word characters
        {"\\w+", "हिन्दी भाषा", "हिन्दी"},      // vowel signs (marks) belong to the word
        {"\\w+", "e\xCC\x81t\xC3\xA9!", "e\xCC\x81t\xC3\xA9"},  // a combining accent too
        {"\\W+", "ab, c", ", "},
        {"[\\w]+", "né_1-", "né_1"},
        {"[^\\w]+", "ab--c", "--"},
        {"\\s+", "a\xE3\x80\x80\tb", "\xE3\x80\x80\t"},  // ideographic space
        {"\\bété\\b", "un été chaud", "été"},
        {"\\bt\\b", "été", nullptr},            // no boundary inside a Unicode word
        {"\\Bx\\B", "axb", "x"},
        {"\\bदी", "हिन्दी", nullptr},           // a mark does not start a word
        {"^a.c$", "a\nc", nullptr},             // "." stops at a line feed
        {"(?s)^a.c$", "a\nc", "a\nc"},
        {"^abc$", "abc\n", nullptr},            // "$" only at the very end
        {"(?m)^b$", "a\nb\nc", "b"},
        {"b", "abc", "b"},                      // unanchored search
        {"a|ab", "ab", "a"},                    // leftmost-first
        {"(?i)ÉTÉ", "été", "été"},
        {"\\p{Han}+", "ab漢字c", "漢字"},
        {"(?x) a b # comment", "ab", "ab"},
        {"[[:alpha:]]+", "éabc", "abc"},         // the named POSIX classes are ASCII
        {"[^[:space:]]+", "\xC2\xA0x ", "\xC2\xA0x"},
        {"\\u{1F600}\\u00e9", "a😀é", "😀é"},
        // A case-insensitive property class holds every case of its members.
        {"(?i)\\p{Lu}+", "ΛΘΓΔα", "ΛΘΓΔα"},
        {"(?i)[\\p{Ll}\\d]+", "-ΣσςK1", "ΣσςK1"},
        {"(?i)\\P{Lu}+", "ΛΘΓΔα1", "1"},
        {"(?i)[^\\p{Lu}]+", "ΛΘΓΔα1", "1"},
        {"(?i)[\\P{Ll}x]+", "aX-", "X-"},
        {"(?i:\\p{Lu})\\p{Lu}", "aB", "aB"},
        {"(?i:\\p{Lu})\\p{Lu}", "ab", nullptr},
        {"(?i)\\p{Ll}(?-i)\\p{Ll}", "AbC", "Ab"},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
        auto m = re->find(c.subject);
        ASSERT_TRUE(m.ok()) << c.pattern;
        if (!c.first_match) {
            EXPECT_FALSE(m->has_value()) << c.pattern << " on " << c.subject;
        } else {
            ASSERT_TRUE(m->has_value()) << c.pattern << " on " << c.subject;
            EXPECT_EQ((*m)->text_of(c.subject), c.first_match) << c.pattern;
        }
    }
}

TEST(Regex, ListingSkipsOnlyTheEmptyMatchTouchingThePreviousOne) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<std::string> matches;
    } cases[] = {
        {"x*", "axb", {"", "x", ""}},
        {"a*", "baaé", {"", "aa", ""}},
        {"", "aé", {"", "", ""}},
        {"\\d+", "a1b22c333", {"1", "22", "333"}},
        {"\\b", "ab cd", {"", "", "", ""}},
        {"(a)|b", "ab", {"a", "b"}},
        {"z", "abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts_found(c.pattern, c.subject), c.matches) << c.pattern << " on " << c.subject;
}

TEST(Regex, CaseInsensitivePropertyClassesHoldEveryCase) {
    // U+0345 (a combining mark) is the other case of the Greek letter iota,
    // so under (?i) it belongs to the letters and not to their complement.
    const std::string ypogegrammeni = "\xCD\x85";
    struct Case {
        std::string pattern;
        std::string subject;
        std::vector<std::string> matches;
    } cases[] = {
        {"(?i)\\p{L}+", "x" + ypogegrammeni + "y-", {"x" + ypogegrammeni + "y"}},
        {"(?i)[\\p{L}]+", "x" + ypogegrammeni + "y-", {"x" + ypogegrammeni + "y"}},
        {"(?i)\\P{L}+", "x" + ypogegrammeni + "-", {"-"}},
        // Inside a class, beside members that are read caselessly.
        {"(?i)[^\\p{L}\\d]+", "a" + ypogegrammeni + " 1 -", {" ", " -"}},
        {"(?i)[\\P{L}a]+", ypogegrammeni + "A-b", {"A-"}},
        {"(?i)[^\\P{Greek}\\P{L}_]+", "\xC2\xB5\xCE\xA3_a", {"\xC2\xB5\xCE\xA3"}},  // micro sign and sigma
        // What is left of the class keeps its literals and may be empty.
        {"(?i)[]\\p{Lu}]+", "1a]B-", {"a]B"}},
        {"(?i)[\\p{Lu}^-]+", "1^-Yz", {"^-Yz"}},
        {"(?i)[-\\p{Lu}]+", "1-Yz", {"-Yz"}},
        {"(?i)[\\p{Lu}\\Q\\E]+", "aB1", {"aB"}},
        {"(?xx)(?i)[\\p{Lu} ]+", "a b", {"a", "b"}},
        {"(?i)[^\\p{Lu}\\Q\\E]+", "aB1", {"1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts_found(c.pattern, c.subject), c.matches) << c.pattern << " on " << c.subject;
}

TEST(Regex, PatternsOfManyClassesCompileOrAreRefused) {
    const auto repeated = [](std::string_view item, size_t n) {
        std::string out;
        for (size_t k = 0; k < n; ++k) out += item;
        return out;
    };
    struct Case {
        std::string pattern;
        std::string subject;     // matched whole when the pattern compiles
        const char* error_part;  // empty: the pattern compiles
    } cases[] = {
        {"(?i)" + repeated("\\p{L}", 1000), std::string(999, 'a') + "\xCD\x85", ""},
        {"(?i)" + repeated("\\p{L}", 3000), std::string(2999, 'B') + "\xCD\x85", ""},
        {"(?i)" + repeated("[^\\p{L}\\d]", 1000), std::string(1000, '-'), ""},
        {"(?i)" + repeated("\\p{L}", 100000), "", "regular expression is too large"},
        {"(?i)" + repeated("\\p{Lu}", 100000), "", "regular expression is too large"},
        {repeated("\\b", 100000), "", "regular expression is too large"},
        // "\W" inside brackets is written out, some 3 KB each time.
        {repeated("[\\W_]", 30), std::string(30, '-'), ""},
        {"[" + repeated("\\W", 100000) + "]", "", "regular expression is too large"},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        const std::string head = c.pattern.substr(0, 16) + "... (" + std::to_string(c.pattern.size()) + " bytes)";
        if (*c.error_part != '\0') {
            ASSERT_FALSE(re.ok()) << head;
            EXPECT_NE(re.error().find(c.error_part), std::string::npos) << head << ": " << re.error();
            continue;
        }
        ASSERT_TRUE(re.ok()) << head << ": " << re.error();
        auto m = re->find(c.subject);
        ASSERT_TRUE(m.ok() && m->has_value()) << head;
        EXPECT_EQ((*m)->text_of(c.subject), c.subject) << head;
    }
}

TEST(Regex, AtMostSixteenDifferentPropertyClassesUnderCaseInsensitiveMatching) {
    const char* known[] = {"L",        "Lu",       "Ll",       "Lt", "Lm", "Lo", "Greek",      "Latin", "Cyrillic",
                           "Armenian", "Georgian", "Cherokee", "N",  "Nd", "So", "Alphabetic", "Cased"};
    std::string sixteen;
    for (size_t k = 0; k < 16; ++k) sixteen += fmt::format("\\p{{{}}}?", known[k]);
    EXPECT_TRUE(Regex::compile("(?i)" + sixteen).ok());
    // Each spelling counts once, however often it is written.
    EXPECT_TRUE(Regex::compile("(?i)" + sixteen + sixteen + "\\P{L}\\p{^L}").ok());
    EXPECT_TRUE(Regex::compile(sixteen + "\\p{Cased}").ok());
    auto re = Regex::compile("(?i)" + sixteen + "\\p{Cased}");
    ASSERT_FALSE(re.ok());
    EXPECT_NE(re.error().find("more than 16 different property classes"), std::string::npos) << re.error();
    // A property PCRE2 does not know is reported as such.
    std::string unknown = "(?i)";
    for (int k = 0; k < 20; ++k) unknown += fmt::format("\\p{{Nope{}}}", k);
    re = Regex::compile(unknown);
    ASSERT_FALSE(re.ok());
    EXPECT_NE(re.error().find("unknown property"), std::string::npos) << re.error();
}

namespace {

// Every Unicode scalar value, once each, in one text; which of them a class
// matches is read from searches for the class repeated, a piece of the text
// at a time (under (?i) a class beside a property escape becomes
// alternatives, whose repetition over a million characters would reach the
// search's limits).
class AllScalarValues {
public:
    AllScalarValues() {
        for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp == 0xD800) cp = 0xE000;
            starts_.push_back(text_.size());
            values_.push_back(cp);
            qm::utf8::append(text_, cp);
        }
        starts_.push_back(text_.size());
    }

    // The scalar values (by index into values) that `item` matches.
    std::vector<bool> matched(const std::string& item) const {
        constexpr size_t kPiece = 1 << 14;
        std::vector<bool> out(values_.size());
        auto re = Regex::compile(item + "+");
        EXPECT_TRUE(re.ok()) << item << ": " << re.error();
        if (!re) return out;
        for (size_t first = 0; first < values_.size(); first += kPiece) {
            const size_t base = starts_[first];
            const std::string_view piece =
                std::string_view(text_).substr(base, starts_[std::min(first + kPiece, values_.size())] - base);
            auto done = re->for_each_match(piece, [&](const qm::regex::Match& m) -> qm::Status {
                auto k = std::lower_bound(starts_.begin(), starts_.end(), base + m.whole.start) - starts_.begin();
                for (; starts_[k] < base + m.whole.end; ++k) out[k] = true;
                return {};
            });
            EXPECT_TRUE(done.ok()) << item << ": " << done.error();
        }
        return out;
    }

    const std::vector<uint32_t>& values() const { return values_; }

private:
    std::string text_;
    std::vector<size_t> starts_;
    std::vector<uint32_t> values_;
};

// Where two sets of scalar values differ: how many, and the first few.
std::string differences(const std::vector<bool>& got, const std::vector<bool>& expected,
                        const std::vector<uint32_t>& values) {
    std::string out;
    size_t count = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (got[k] == expected[k]) continue;
        if (++count <= 8) out += fmt::format(" U+{:04X} ({})", values[k], got[k] ? "matched" : "missed");
    }
    return count ? fmt::format("{} differ:{}", count, out) : "";
}

std::vector<bool> complement(std::vector<bool> set) {
    set.flip();
    return set;
}

std::vector<bool> either(std::vector<bool> a, const std::vector<bool>& b) {
    for (size_t k = 0; k < a.size(); ++k) a[k] = a[k] || b[k];
    return a;
}

// The White_Space property as the Unicode Character Database lists it.
std::vector<bool> white_space_from_database(const std::vector<uint32_t>& values) {
    const char* path = "/usr/share/unicode/PropList.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path << " is missing: scripts/setup.sh installs it (unicode-data)";
    std::vector<bool> out(values.size());
    for (std::string line; std::getline(in, line);) {
        // "0009..000D    ; White_Space # Cc   [5] <control-0009>..<control-000D>"
        auto semicolon = line.find(';');
        if (semicolon == std::string::npos || line.compare(semicolon + 1, 13, " White_Space ") != 0) continue;
        uint32_t first = std::stoul(line, nullptr, 16), last = first;
        if (auto dots = line.find(".."); dots < semicolon) last = std::stoul(line.substr(dots + 2), nullptr, 16);
        for (size_t k = 0; k < values.size(); ++k) {
            if (values[k] >= first && values[k] <= last) out[k] = true;
        }
    }
    return out;
}

}  // namespace

TEST(Regex, ClassEscapesMeanInsideBracketsWhatTheyMeanOutside) {
    const AllScalarValues all;
    // Each form of an escape inside brackets, "%" standing for it: the
    // characters it should match are those of the escape as written outside,
    // with those of `beside` (the other members, read alone) added, and
    // complemented when the class is negated.
    struct Form {
        const char* pattern;
        const char* beside;  // empty: none
        bool negated;
    } forms[] = {
        {"[%]", "", false},
        {"[^%]", "", true},
        {"[%_]", "_", false},
        {"[^%_]", "_", true},
        {"[a-c%\\x{2000}-\\x{2002}]", "[a-c\\x{2000}-\\x{2002}]", false},
        {"[^\\d%]", "\\d", true},
        {"[\\p{Greek}%]", "\\p{Greek}", false},
        // Under (?i), beside literals read caselessly and property classes
        // closed over case.
        {"(?i)%", "", false},
        {"(?i)[%]", "", false},
        {"(?i)[^%K]", "(?i)K", true},
        {"(?i)[\\p{Lu}%]", "(?i)\\p{Lu}", false},
        {"(?i)[^\\P{Ll}%]", "(?i)\\P{Ll}", true},
    };
    for (std::string escape : {"\\w", "\\W", "\\d", "\\D", "\\s", "\\S"}) {
        const std::vector<bool> outside = all.matched(escape);
        for (const Form& f : forms) {
            std::string pattern = f.pattern;
            pattern.replace(pattern.find('%'), 1, escape);
            std::vector<bool> expected = *f.beside ? either(outside, all.matched(f.beside)) : outside;
            if (f.negated) expected.flip();
            EXPECT_EQ(differences(all.matched(pattern), expected, all.values()), "") << pattern;
        }
    }
    // The upper-case escapes are the complements of the lower-case ones.
    for (auto [lower, upper] : {std::pair{"\\w", "\\W"}, {"\\d", "\\D"}, {"\\s", "\\S"}}) {
        EXPECT_EQ(differences(all.matched(upper), complement(all.matched(lower)), all.values()), "") << upper;
    }
}

TEST(Regex, SpaceIsUnicodeWhiteSpace) {
    const AllScalarValues all;
    const std::vector<bool> white_space = white_space_from_database(all.values());
    ASSERT_EQ(std::count(white_space.begin(), white_space.end(), true), 25);
    EXPECT_EQ(differences(all.matched("\\s"), white_space, all.values()), "");
    EXPECT_EQ(differences(all.matched("[\\s]"), white_space, all.values()), "");
    EXPECT_EQ(differences(all.matched("\\S"), complement(white_space), all.values()), "");
}

TEST(Regex, GroupsThatTookNoPartHaveNoSpan) {
    auto re = Regex::compile("(\\d+)-(\\d+)?(?<tail>x)?");
    ASSERT_TRUE(re.ok());
    EXPECT_EQ(re->group_count(), 3u);
    std::string subject = "a 12- b";
    auto m = re->find(subject);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_EQ((*m)->text_of(subject, 1), "12");
    EXPECT_FALSE((*m)->groups[2].has_value());
    EXPECT_FALSE((*m)->groups[3].has_value());
}

TEST(Regex, ALimitReachedIsAnErrorNotANoMatch) {
    struct Case {
        const char* pattern;
        std::string subject;
    } cases[] = {
        {"^(a+)+$", std::string(40, 'a') + "!"},           // exponential backtracking
        {"^(\\w|\\w\\w)*$", std::string(200, 'a') + "!"},  // the same through alternation
        {"^(x+x+)+\\d", std::string(40, 'x') + "!"},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern;
        auto hit = re->is_match(c.subject);
        ASSERT_FALSE(hit.ok()) << c.pattern << " answered " << (hit.ok() && *hit);
        EXPECT_NE(hit.error().find("limit"), std::string::npos) << hit.error();
        auto all = re->find_all(c.subject);
        EXPECT_FALSE(all.ok()) << c.pattern;
    }
    // Deep nesting that passes the compiled code's stack still answers right.
    auto deep = Regex::compile("^(a|b)*$");
    ASSERT_TRUE(deep.ok());
    auto hit = deep->is_match(std::string(100000, 'a'));
    ASSERT_TRUE(hit.ok()) << hit.error();
    EXPECT_TRUE(*hit);
    // A class holding "\W" stays one class, so a long run of it is one match.
    auto punctuation = Regex::compile("[\\W_]+");
    ASSERT_TRUE(punctuation.ok());
    const std::string run(4 << 20, '-');
    auto m = punctuation->find(run);
    ASSERT_TRUE(m.ok() && m->has_value()) << (m.ok() ? "no match" : m.error());
    EXPECT_EQ((*m)->whole.end, run.size());
}

TEST(RegexEscape, MatchesTheTextLiterally) {
    for (std::string text : {"a.b*c", "(x)[y]{z}", "$^|?+\\", "été # x", "\\E\\Q"}) {
        auto re = Regex::compile(qm::regex::escape(text));
        ASSERT_TRUE(re.ok()) << text;
        std::string subject = "<" + text + ">";
        auto m = re->find(subject);
        ASSERT_TRUE(m.ok() && m->has_value()) << text;
        EXPECT_EQ((*m)->text_of(subject), text);
    }
}

TEST(CompareSemver, OperatorsAndVersionForms) {
    struct Case {
        const char* v1;
        const char* op;
        const char* v2;
        bool expected;
    } cases[] = {
        {"0.7.2", ">=", "0.7", true},   {"0.7.2", "ge", "0.7.2", true}, {"0.7", "=", "0.7.0", true},
        {"0.7.2", "<=", "0.7.1", false}, {"v1.10.0-beta", ">", "1.9.9", true}, {"1.2.3", "!=", "1.2.3", false},
        {"1.2", "lt", "1.10", true},    {"2.0.0", "ne", "2.0.1", true}, {"0010.1", "eq", "10.1", true},
        {"1.2.x", "=", "1.2.0", true},  // the patch needs a dot and a digit
    };
    for (const auto& c : cases) {
        auto r = qm::version::compare_semver(c.v1, c.op, c.v2);
        ASSERT_TRUE(r.ok()) << c.v1 << c.op << c.v2 << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.v1 << " " << c.op << " " << c.v2;
    }
}

TEST(CompareSemver, Failures) {
    struct Case {
        const char* v1;
        const char* op;
        const char* v2;
        const char* error;
    } cases[] = {
        {"abc", ">", "1.0", "Invalid version format"},
        {"1.0", ">", "", "Invalid version format"},
        {"1.0", "==", "1.0", "Invalid operator"},
        {"1.0", "GT", "1.0", "Invalid operator"},
        {"bad", "==", "1.0", "Invalid version format"},  // versions are read before the operator
        {"4294967296.0", "=", "1.0", "number too large to fit in target type"},
        {"١.٢", "=", "1.2", "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto r = qm::version::compare_semver(c.v1, c.op, c.v2);
        ASSERT_FALSE(r.ok()) << c.v1 << c.op << c.v2;
        EXPECT_EQ(r.error(), c.error);
    }
}
