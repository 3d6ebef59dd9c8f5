#include "test_support.hpp"
#include "thelib/regex.hpp"
#include "thelib/version.hpp"

using qm::regex::Regex;

TEST(Regex, RefusesLookAroundAndBackReferences) {
    for (const char* p : {"a(?=b)", "a(?!b)", "(?<=a)b", "(?<!a)b", "(a)\\1", "(?<n>a)\\k<n>", "(a)\\g1",
                          "(?P<n>a)(?P=n)", "(*pla:a)", "(a|(?R))", "(?1)(a)"}) {
        EXPECT_FALSE(Regex::compile(p).ok()) << p;
    }
    for (const char* p : {"[(?=]", "\\(?=x", "\\Q(?=\\E", "a\\0", "(?i)abc", "(?:a)(?<name>b)", "[]a]"}) {
        EXPECT_TRUE(Regex::compile(p).ok()) << p;
    }
}

TEST(Regex, UnicodeAwareClassesAndAnchors) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    } cases[] = {
        {"^\\d+$", "١٢٣", true},           // Arabic-Indic digits are digits
        {"^\\w+$", "日本語", true},         // CJK letters are word characters
        {"\\bété\\b", "un été chaud", true},
        {"\\bt\\b", "été", false},          // no boundary inside a Unicode word
        {"^a.c$", "a\nc", false},           // "." stops at a line feed
        {"^abc$", "abc\n", false},          // "$" only at the very end
        {"b", "abc", true},                 // unanchored search
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern;
        EXPECT_EQ(re->is_match(c.subject), c.matches) << c.pattern << " on " << c.subject;
    }
}

TEST(Regex, LeftmostFirstAndEmptyMatches) {
    auto alt = Regex::compile("a|ab");
    ASSERT_TRUE(alt.ok());
    auto m = alt->find("ab");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->whole.end, 1u);

    auto star = Regex::compile("a*");
    ASSERT_TRUE(star.ok());
    std::vector<std::string> got;
    std::string subject = "baaé";
    for (const auto& x : star->find_all(subject)) got.emplace_back(x.text_of(subject));
    // An empty match right after "aa" is skipped; the last empty match is at the end.
    EXPECT_EQ(got, (std::vector<std::string>{"", "aa", ""}));
}

TEST(Regex, CatastrophicPatternDoesNotStall) {
    auto re = Regex::compile("^(a+)+$");
    ASSERT_TRUE(re.ok());
    std::string subject(40, 'a');
    subject += '!';
    EXPECT_FALSE(re->is_match(subject));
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
