/*
 * Sends JSON parameters through the command router to the text commands and compares what comes
 * back with expected JSON. Most tests are tables handed to check_all, which calls run for each
 * row; run folds success and failure into one Json value, so good and bad inputs sit side by side
 * in a table. Two tests call the router directly: one needs just a part of the error text and its
 * prefix, the other uses inputs too large to write out. The rows are independent, as each call
 * gets its whole input in its parameters.
 */
#include "commands/command_router.hpp"
#include "commands/text_cmd.hpp"
#include "test_support.hpp"

using qm::Json;

namespace {

// The content of an answer as the page reads it, or "error: " and the error text.
Json run(const std::string& command, const std::string& params) {
    // The parameters need not be an object: a row with `[1, 2]` reaches the command as an array,
    // and the command itself has to answer it with an error.
    auto r = qm::command_router::route(command, Json::parse(params));
    // The error becomes a JSON string, so a row that expects one must write it with JSON quotes
    // inside the raw string.
    if (!r) return "error: " + r.error();
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which does not
    // compile in a function that returns Json.
    EXPECT_EQ(r->status, "ok");
    EXPECT_TRUE(r->output_paths.empty());
    EXPECT_EQ(r->message, "");
    // Going through text and back compares what would be sent, not how the content is held in
    // memory.
    return Json::parse(qm::to_compact(r->content));
}

// The rows use the raw string delimiter `j` because JSON such as `"(\\d+)"` contains `)"`, which
// would end a plain raw string early. Inside it, `\\d` is still a JSON escape, so the command
// receives `\d`.
struct Case {
    const char* command;
    const char* params;
    const char* expected;  // JSON text of the content, or "error: ..." as a JSON text
};

void check_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Every row fails at this same line, so the command and parameters are printed to tell
        // which one it was. A failed row does not stop the rest.
        EXPECT_EQ(run(c.command, c.params), Json::parse(c.expected)) << c.command << " " << c.params;
    }
}

}  // namespace

// Map pairs run one after another over the result so far: "ab" becomes "bb" by a→b, then "cc" by
// b→c. They run in key order, not as written: "a" goes before "ab", leaving "Yb" where "ab" no
// longer occurs. One pair makes a single pass from left to right, so "aaa" with aa→a gives "aa"
// and is not scanned again. An empty key matches at both ends and between characters, not bytes:
// "été" gets four insertions.
TEST(TextReplace, LiteralAndWholeWordRules) {
    // Keys and values are literal: "." matches only a dot, and "$1" or "$0" is inserted as it
    // stands. One bad value fails the whole command, even after a good pair. In the whole-word
    // rows, "_", digits and accented letters count as parts of a word, so "cat_1" and "étés" stay
    // unchanged.
    check_all({
        {"text.replace", R"j({"text": "ab", "map": {"a": "b", "b": "c"}})j", R"j("cc")j"},
        {"text.replace", R"j({"text": "ab", "map": {"ab": "X", "a": "Y"}})j", R"j("Yb")j"},
        {"text.replace", R"j({"text": "abc", "map": {"": "-"}})j", R"j("-a-b-c-")j"},
        {"text.replace", R"j({"text": "été", "map": {"": "|"}})j", R"j("|é|t|é|")j"},
        {"text.replace", R"j({"text": "", "map": {"": "-"}})j", R"j("-")j"},
        {"text.replace", R"j({"text": "abc", "map": {}})j", R"j("abc")j"},
        {"text.replace", R"j({"text": "aaa", "map": {"aa": "a"}})j", R"j("aa")j"},
        {"text.replace", R"j({"text": "a.b", "map": {".": "$1"}})j", R"j("a$1b")j"},
        {"text.replace", R"j({"text": 5, "map": {}})j", R"j("error: text must be a string")j"},
        {"text.replace", R"j({"map": {}})j", R"j("error: text must be a string")j"},
        {"text.replace", R"j({"text": "a", "map": []})j", R"j("error: map must be a object")j"},
        {"text.replace", R"j({"text": "a", "map": {"a": "b", "b": 1}})j", R"j("error: map value must be a string")j"},
        {"text.replace", R"j([1, 2])j", R"j("error: text must be a string")j"},
        {"text.replace_words", R"j({"text": "cat concat cat_1 cat.", "map": {"cat": "dog"}})j",
         R"j("dog concat cat_1 dog.")j"},
        {"text.replace_words", R"j({"text": "été étés", "map": {"été": "x"}})j", R"j("x étés")j"},
        {"text.replace_words", R"j({"text": "a.b a.bc", "map": {"a.b": "$0"}})j", R"j("$0 a.bc")j"},
        {"text.replace_words", R"j({"text": "cat", "map": {"cat": 1}})j", R"j("error: map value must be a string")j"},
        {"text.replace_words", R"j({"text": "cat", "map": ["cat"]})j", R"j("error: map must be a object")j"},
    });
}

// Extract returns groups in the order asked, repeats included, with 0 as the whole match. A group
// that exists but took no part, such as the optional second one in "12-", gives the same error as
// a group that does not exist. Captured text is trimmed (" value " becomes "value"), while
// find_all keeps " x " whole. Parameters are checked before the pattern is compiled: with the
// pattern "(" and no captures, the error is about captures.
TEST(TextRegex, ExtractFindAllAndMatch) {
    // For "x*" on "axb", find_all gives an empty match at 0, "x" at 1 and an empty match at the
    // end; the empty one directly after "x" is not reported. Match stops at the first pattern that
    // hits, so the broken "(" after "^a" does no harm. An empty `patterns` array falls back to
    // `pattern`, and an empty `pattern` counts as missing.
    check_all({
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)-(\\d+)?", "captures": [1, 0]})j",
         R"j(["12", "12-"])j"},
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)-(\\d+)?", "captures": [2]})j",
         R"j("error: capture index out of range")j"},
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)-(\\d+)?", "captures": [3]})j",
         R"j("error: capture index out of range")j"},
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)", "captures": [-1]})j",
         R"j("error: capture index must be a number")j"},
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)", "captures": [1.0]})j",
         R"j("error: capture index must be a number")j"},
        {"text.regex.extract", R"j({"text": "a 12- b", "pattern": "(\\d+)", "captures": ["1"]})j",
         R"j("error: capture index must be a number")j"},
        {"text.regex.extract", R"j({"text": "key = value ", "pattern": "=(.*)", "captures": [1]})j", R"j(["value"])j"},
        {"text.regex.extract", R"j({"text": "x", "pattern": "y", "captures": []})j", R"j("error: pattern not match")j"},
        {"text.regex.extract", R"j({"text": "x", "pattern": "x", "captures": []})j", R"j([])j"},
        {"text.regex.extract", R"j({"text": "ab", "pattern": "(?<n>a)(b)", "captures": [2, 1, 1]})j",
         R"j(["b", "a", "a"])j"},
        {"text.regex.extract", R"j({"pattern": "x", "captures": []})j", R"j("error: `text` is required")j"},
        {"text.regex.extract", R"j({"text": null, "pattern": "x"})j", R"j("error: `text` must be a string")j"},
        {"text.regex.extract", R"j({"text": "x", "captures": []})j", R"j("error: `pattern` is required")j"},
        {"text.regex.extract", R"j({"text": "x", "pattern": 1})j", R"j("error: `pattern` must be a string")j"},
        {"text.regex.extract", R"j({"text": "x", "pattern": "("})j", R"j("error: `captures` is required")j"},
        {"text.regex.extract", R"j({"text": "x", "pattern": "(", "captures": 1})j",
         R"j("error: `captures` must be a array")j"},
        {"text.regex.find_all", R"j({"text": "a1b22c333", "pattern": "\\d+"})j", R"j(["1", "22", "333"])j"},
        {"text.regex.find_all", R"j({"text": "axb", "pattern": "x*"})j", R"j(["", "x", ""])j"},
        {"text.regex.find_all", R"j({"text": "abc", "pattern": "z"})j", R"j([])j"},
        {"text.regex.find_all", R"j({"text": "a1 b2", "pattern": "([a-z])(\\d)"})j", R"j(["a1", "b2"])j"},
        {"text.regex.find_all", R"j({"text": " x ", "pattern": ".+"})j", R"j([" x "])j"},
        {"text.regex.find_all", R"j({"text": "x"})j", R"j("error: `pattern` is required")j"},
        {"text.regex.match", R"j({"text": "abc", "patterns": ["^a", "("]})j", "true"},
        {"text.regex.match", R"j({"text": "abc", "patterns": ["^x", "c$"]})j", "true"},
        {"text.regex.match", R"j({"text": "abc", "patterns": ["^x"]})j", "false"},
        {"text.regex.match", R"j({"text": "abc", "patterns": [5]})j", "true"},
        {"text.regex.match", R"j({"text": "abc", "patterns": [], "pattern": "b"})j", "true"},
        {"text.regex.match", R"j({"text": "abc", "patterns": "x", "pattern": "x"})j", "false"},
        {"text.regex.match", R"j({"text": "abc", "patterns": [], "pattern": ""})j",
         R"j("error: Missing `patterns` or `pattern` parameter")j"},
        {"text.regex.match", R"j({"text": "abc"})j", R"j("error: Missing `patterns` or `pattern` parameter")j"},
        {"text.regex.match", R"j({"text": 1, "pattern": "a"})j", R"j("error: Missing `text` parameter")j"},
    });
}

// Syntax the commands refuse, such as look-around or back-references, must be reported as a fault
// in the pattern. The nested repeat `^(a+)+$` is valid but can backtrack exponentially on a long
// run of "a" ending in "!", so it must end in a limit error instead of running on.
TEST(TextRegex, PatternFaultsCarryTheirPrefix) {
    struct Case {
        const char* command;
        const char* params;
        // Searched for within the error, not compared whole. The value "limit" also tells the loop
        // below that the prefix must be absent.
        const char* error_part;
    } cases[] = {
        {"text.regex.match", R"j({"text": "abc", "patterns": ["^b", "("]})j", "missing closing parenthesis"},
        {"text.regex.find_all", R"j({"text": "ab", "pattern": "a(?=b)"})j", "look-around"},
        {"text.regex.extract", R"j({"text": "aa", "pattern": "(a)\\1", "captures": [0]})j", "back-references"},
        {"text.regex.find_all", R"j({"text": "aaa", "pattern": "a++"})j", "possessive"},
        {"text.regex.match", R"j({"text": "ab", "pattern": "(?>a)"})j", "atomic"},
        {"text.regex.find_all", R"j({"text": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "pattern": "^(a+)+$"})j",
         "limit"},
        {"text.regex.match", R"j({"text": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "pattern": "^(a+)+$"})j",
         "limit"},
    };
    for (const auto& c : cases) {
        auto r = qm::command_router::route(c.command, Json::parse(c.params));
        ASSERT_FALSE(r.ok()) << c.params;
        // rfind with position 0 can match only at the start, which makes it a starts-with test.
        // The comparison works both ways: syntax faults must have the prefix, and limit errors
        // must not.
        EXPECT_EQ(r.error().rfind("pattern error: ", 0) == 0, std::string(c.error_part) != "limit") << r.error();
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
}

// Splitting gives one piece more than there are separators, so "a,,b," yields four and an empty
// text yields one. Separators are taken from the left: in "b---c" the first two dashes go and "-c"
// remains. An empty separator cuts between characters and adds an empty piece at each end.
TEST(TextSplit, PiecesAndDateTimeFields) {
    // Date and time fields keep their digits as written, so "5" is not padded to "05". Missing
    // seconds become "00", and a fraction such as ".250" is dropped. The error names the part that
    // failed: no date and time pair, a bad date, or a time without a colon.
    check_all({
        {"text.split", R"j({"text": "a,,b,", "separator": ","})j", R"j(["a", "", "b", ""])j"},
        {"text.split", R"j({"text": "", "separator": ","})j", R"j([""])j"},
        {"text.split", R"j({"text": "abc", "separator": ""})j", R"j(["", "a", "b", "c", ""])j"},
        {"text.split", R"j({"text": "é日", "separator": ""})j", R"j(["", "é", "日", ""])j"},
        {"text.split", R"j({"text": "a--b---c", "separator": "--"})j", R"j(["a", "b", "-c"])j"},
        {"text.split", R"j({"text": "a.b", "separator": "."})j", R"j(["a", "b"])j"},
        {"text.split", R"j({"separator": ","})j", R"j("error: text must be a string")j"},
        {"text.split", R"j({"text": "a"})j", R"j("error: separator must be a string")j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06T07:08:09Z"})j",
         R"j({"timezone": "", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "07", "{minute}": "08",
             "{second}": "09"})j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06T07:08:09+08:00"})j",
         R"j({"timezone": "+08:00", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "07",
             "{minute}": "08", "{second}": "09"})j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06 07:08 -05:00"})j",
         R"j({"timezone": "-05:00", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "07",
             "{minute}": "08", "{second}": "00"})j"},
        {"text.datetime.split", R"j({"datetime": "2024-5-6 7:8"})j",
         R"j({"timezone": "", "{year}": "2024", "{month}": "5", "{day}": "6", "{hour}": "7", "{minute}": "8",
             "{second}": "00"})j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06 07:08:09.250"})j",
         R"j({"timezone": "", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "07", "{minute}": "08",
             "{second}": "09"})j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06T10:20:30-05:00"})j",
         R"j({"timezone": "", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "10", "{minute}": "20",
             "{second}": "30-05"})j"},
        {"text.datetime.split", R"j({"datetime": " 2024-05-06\u3000 07:08 x-1-2 "})j",
         R"j({"timezone": "-1", "{year}": "2024", "{month}": "05", "{day}": "06", "{hour}": "07", "{minute}": "08",
             "{second}": "00"})j"},
        {"text.datetime.split", R"j({"datetime": "2024/05/06 07:08"})j", R"j("error: Invalid date format")j"},
        {"text.datetime.split", R"j({"datetime": "2024--05-06 07:08"})j", R"j("error: Invalid date format")j"},
        {"text.datetime.split", R"j({"datetime": "07:08:09"})j", R"j("error: Invalid datetime format")j"},
        {"text.datetime.split", R"j({"datetime": "2024-05-06 0708"})j", R"j("error: Invalid time format")j"},
        {"text.datetime.split", R"j({"datetime": 20240506})j", R"j("error: Missing `datetime` parameter")j"},
    });
}

// The split and find_all rows show that the bound counts more than characters: their text is only
// 9 MB, yet about 9 million pieces must go over 256 MiB, or 268,435,456 bytes. The replace row
// passes it by size: 9,000,001 insertions of 40 bytes are about 360 MB.
TEST(TextAnswers, ManyPiecesAreBoundedNotBuilt) {
    // 9 million one-character pieces cost more than the bound allows.
    std::string text(9'000'000, 'a');
    std::string words;  // a word boundary at each of its million positions
    // Each "a" has a boundary before and after it, so 500,000 of them give 1,000,000 places; at
    // 300 bytes each that is 300,000,000 bytes, over the bound.
    for (int i = 0; i < 500'000; ++i) words += "a ";
    struct Case {
        const char* command;
        // Held as Json and not as text, since these inputs are built at run time.
        Json params;
    } cases[] = {
        {"text.split", Json{{"text", text}, {"separator", ""}}},
        {"text.regex.find_all", Json{{"text", text}, {"pattern", "a"}}},
        {"text.replace", Json{{"text", text}, {"map", {{"", std::string(40, 'x')}}}}},
        {"text.replace_words", Json{{"text", words}, {"map", {{"", std::string(300, 'x')}}}}},
    };
    for (const auto& c : cases) {
        auto r = qm::command_router::route(c.command, c.params);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), "the answer would be larger than 256 MiB") << c.command;
    }
    // Under the bound the same commands answer in full.
    auto r = qm::command_router::route("text.split", Json{{"text", std::string(100'000, 'a')}, {"separator", ""}});
    ASSERT_TRUE(r.ok());
    // 100,000 characters plus the empty piece at each end.
    EXPECT_EQ(Json::parse(qm::to_compact(r->content)).size(), 100'002u);
}
