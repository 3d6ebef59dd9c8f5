/*
 * Pins down the exact text that values turn into: command results and errors as compact JSON, JSON
 * values and OS errors as debug strings. It also covers what the parser accepts and how two
 * objects are merged. The tests share no state, and most compare whole strings, so key order,
 * spacing and escaping are part of what callers may rely on.
 */
#include "commands/structures.hpp"
#include "main/errors.hpp"
#include "test_support.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/json.hpp"

using qm::Json;

TEST(CommandResultJson, DefaultAndSortedContent) {
    qm::CommandResult r;
    // An untouched result still writes its four keys, with null for content and an empty list for
    // the paths.
    EXPECT_EQ(qm::to_compact(r.to_json()), R"({"content":null,"message":"","output_paths":[],"status":"ok"})");

    // Keys come out sorted at both levels, whatever order they arrived in: b,a becomes a,b and y,x
    // becomes x,y.
    r.content = Json::parse(R"({"b":1,"a":{"y":2,"x":"é"}})");
    r.add_output_path("/p");
    // A repeated path stays repeated; the list is not a set.
    r.add_output_path("/p");
    r.status = "ignored";
    EXPECT_EQ(qm::to_compact(r.to_json()),
              R"({"content":{"a":{"x":"é","y":2},"b":1},"message":"","output_paths":["/p","/p"],"status":"ignored"})");
}

TEST(CommandResultJson, InvalidUtf8IsReplacedNotThrown) {
    qm::CommandResult r;
    // The byte 0xFF never occurs in valid UTF-8. The b is joined on separately because \xffb would
    // be read as one longer hex escape.
    r.add_output_path(std::string("/tmp/a\xff") + "b");
    std::string text;
    ASSERT_NO_THROW(text = qm::to_compact(r.to_json()));
    // EF BF BD is U+FFFD, the replacement character, so only the bad byte changes and the text
    // around it survives.
    EXPECT_NE(text.find("/tmp/a\xEF\xBF\xBD" "b"), std::string::npos);
}

TEST(CallErrorJson, MessageBecomesJsonString) {
    EXPECT_EQ(qm::CallError{"Unknown command: x.y"}.to_json_text(), "\"Unknown command: x.y\"");
    EXPECT_EQ(qm::CallError{""}.to_json_text(), "\"\"");
    EXPECT_EQ(qm::CallError{"a \"q\""}.to_json_text(), R"("a \"q\"")");
}

TEST(JsonParse, AnyValueAndReaderMessage) {
    // A document may be any JSON value, not just an object, and spaces around it are fine.
    for (const char* ok : {"[]", "5", "\"s\"", " null ", "{\"a\":1}", "true"}) {
        EXPECT_TRUE(qm::parse_json(ok).ok()) << ok;
    }
    for (const char* bad : {"", "{", "[1,]", "nul"}) {
        auto r = qm::parse_json(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_FALSE(r.error().empty());
    }
}

TEST(JsonParse, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    // Writes all openers, then all closers. Calling it once for each side lets a value sit between
    // the halves.
    auto nested = [](size_t depth, const std::string& open, const std::string& close) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += open;
        for (size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    const size_t limit = qm::kMaxJsonDepth;
    // Taking 256 from the message below, limit / 2 + 1 is 129 array-object pairs, or 258 levels.
    // The siblings case reaches 1 + 255 twice, which passes only if closing a bracket lowers the
    // count.
    struct Case {
        std::string name, text;
        bool ok;
    } cases[] = {
        {"arrays at the limit", nested(limit, "[", "]"), true},
        {"objects at the limit", nested(limit, "{\"k\":", "") + "1" + nested(limit, "", "}"), true},
        {"arrays one past", nested(limit + 1, "[", "]"), false},
        {"mixed one past", nested(limit / 2 + 1, "[{\"a\":", "") + "0" + nested(limit / 2 + 1, "", "}]"), false},
        // 24,000 levels used to exhaust the stack of the printer and the copy.
        {"deep and unclosed", std::string(24000, '['), false},
        {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
        {"siblings do not add up", "[" + nested(limit - 1, "[", "]") + "," + nested(limit - 1, "[", "]") + "]", true},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_json(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        // The unclosed case must give the depth message too, not a syntax error, so depth is
        // judged first.
        if (!c.ok && !r.ok()) {
            EXPECT_EQ(r.error().rfind("JSON nested too deeply: more than 256 levels", 0), 0u) << r.error();
        }
    }
}

TEST(DebugRender, StructuralForms) {
    struct Case {
        const char* json;
        const char* rendered;
    } cases[] = {
        {"null", "Null"},
        {"true", "Bool(true)"},
        {"1", "Number(1)"},
        {"-2.5", "Number(-2.5)"},
        {R"("a\"b\n")", R"(String("a\"b\n"))"},
        {"[1,\"x\"]", R"(Array [Number(1), String("x")])"},
        {R"({"b":[],"a":{}})", R"(Object {"a": Object {}, "b": Array []})"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::debug_render(Json::parse(c.json)), c.rendered) << c.json;
}

TEST(DebugText, QuotingAndOsErrors) {
    EXPECT_EQ(qm::debug_quote(std::string_view("tab\there\\ \x01")), R"("tab\there\\ \u{1}")");
    // Paths may hold bytes that are not UTF-8. Here they stay readable as \xff, unlike in the JSON
    // output, where they are replaced.
    EXPECT_EQ(qm::debug_quote(std::filesystem::path("/a/\xff.txt")), R"("/a/\xff.txt")");
    EXPECT_EQ(qm::os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(qm::os_error_debug(13), R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

TEST(JsonMerge, DeepObjectsOtherwiseReplace) {
    Json base = Json::parse(R"({"a":{"x":1,"y":[1]},"b":2})");
    // Both sides hold an object under a, so it merges by key: x stays, y becomes [2] rather than
    // [1,2], and z is added. Under b a number meets an object, so the new value wins.
    qm::merge_json_value(base, Json::parse(R"({"a":{"y":[2],"z":3},"b":{"n":1}})"));
    EXPECT_EQ(base, Json::parse(R"({"a":{"x":1,"y":[2],"z":3},"b":{"n":1}})"));
}
