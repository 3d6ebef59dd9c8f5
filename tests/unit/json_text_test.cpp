/*
 * Holds the project's JSON reader and writer to nlohmann's behaviour by running both on the same
 * input. Texts must give the same value with the same number kinds, or the same refusal message;
 * values must be written as the same bytes. The depth limit is the exception, with its message
 * spelled out here. Lists of strings held as one block must come out like an ordinary array.
 */
#include "test_support.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/json_text.hpp"

using qm::Json;

namespace {

// The value with the kind of every number and container spelled out: the
// reader must give what nlohmann gives, 1 (unsigned) not -1 + 2 (signed), 1.0
// not 1.
std::string typed(const Json& v) {
    // The kind goes first because nlohmann's == treats 1 and 1.0 as equal: here they become "6:1"
    // and "7:1.0".
    std::string out = std::to_string(int(v.type())) + ":";
    if (v.is_array()) {
        for (const auto& e : v) out += typed(e) + ",";
    } else if (v.is_object()) {
        for (const auto& [k, e] : v.items()) out += k + "=" + typed(e) + ",";
    } else {
        out += v.dump();
    }
    return out;
}

// No indentation, non-ASCII left as it is, and invalid UTF-8 replaced by U+FFFD where the default
// handler would throw.
std::string nlohmann_compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

TEST(JsonText, ReadsEveryTextAsNlohmannDoes) {
    // Long plain runs put the escape, the two-byte letter and the cut-off sequence far from the
    // opening quote.
    const std::string long_run(1000, 'x');
    const std::string texts[] = {
        // values
        "{\"a\":1,\"b\":[true,false,null],\"a\":2}", "  [1, 2 ,3 ]  ", "[]", "{}", "[[],[{}]]", "\"\"", "0", "-0",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1.5",
        "-0.0", "1E3", "1e+2", "2.5e-3", "1.5e300", "1e400", "-1e400", "1e-400", "4.9e-324", "123456789012345678901234567890",
        "\"a\\u00e9\\ud83d\\ude00\\u0000\\/\\\"\\\\\\b\\f\\n\\r\\t\"", "\"aé日😀\x7f\"", "\xEF\xBB\xBF{\"bom\":1}",
        "\"" + long_run + "\\n" + long_run + "é" + long_run + "\"", "{\"k\\u0041\":\"v\"}", "[\"\\uD83D\\uDE00\"]",
        // refused
        "", "   ", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800x\"", "\"abc", "\"a\x01" "b\"",
        "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "\"\xE6\x97\"", "\"" + long_run + "\xC3\"",
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "tru", "nul", "{\"a\":1}x",
        "\xEF\xBB{}", "\"\\x\"", "\"\\u12G4\"", "[1]]", "{1:2}", "\"\\", "[", "{\"a\":", "NaN", "\"tab\there\"",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto ours = qm::parse_json(text);
        // With exceptions off a refusal comes back as a discarded value. That result, not the
        // place in the table, picks the branch: 1e400 is refused because it overflows a double.
        Json theirs = Json::parse(text, nullptr, false);
        if (theirs.is_discarded()) {
            ASSERT_FALSE(ours.ok());
            // The discarded value carries no message, so the text is parsed again with exceptions
            // on. The base class is caught because number overflow throws out_of_range, not
            // parse_error.
            try {
                (void)Json::parse(text);
            } catch (const Json::exception& e) {
                EXPECT_EQ(ours.error(), e.what());
            }
        } else {
            ASSERT_TRUE(ours.ok()) << ours.error();
            EXPECT_EQ(typed(*ours), typed(theirs));
        }
    }
}

TEST(JsonText, DepthIsBoundedAsBefore) {
    const std::string deepest = std::string(qm::kMaxJsonDepth, '[') + std::string(qm::kMaxJsonDepth, ']');
    EXPECT_TRUE(qm::parse_json(deepest).ok());
    EXPECT_TRUE(qm::json_text::read(deepest).has_value());
    // One level more than allowed. The 257th bracket sits at offset 256 counted from zero, which
    // is the byte the message names.
    const std::string deeper = "[" + deepest + "]";
    EXPECT_FALSE(qm::json_text::read(deeper).has_value());
    auto refused = qm::parse_json(deeper);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "JSON nested too deeply: more than 256 levels at byte 256");
    // Too deep and not JSON at all: the depth is what is reported.
    EXPECT_EQ(qm::parse_json(std::string(300, '[') + "x").error(),
              "JSON nested too deeply: more than 256 levels at byte 256");
}

TEST(JsonText, WritesWhatNlohmannWrites) {
    std::string every_ascii;
    // The counter is an int because a signed char never reaches 128 and the loop would not end.
    // Appending char by char keeps the leading NUL in the string.
    for (int c = 0; c < 128; ++c) every_ascii += char(c);
    const std::string long_run(1000, 'y');
    // The last number is the smallest 64-bit integer, written as a subtraction because its
    // positive half doesn't fit in a long long.
    const Json values[] = {
        every_ascii, "é日😀", long_run + "\"" + long_run + "\x01" + long_run, "",
        // invalid UTF-8: replaced as nlohmann replaces it
        "a\xFF" "b", "\xC3", "\xE6\x97x", "\xED\xA0\x80", "\xF0\x9F\x98", long_run + "\xC0\x80" + long_run,
        Json::array({1, -1, 1.5, -0.0, 1e300, 18446744073709551615ull, nullptr, true, false}),
        Json{{"k\n\"", {{"", Json::array()}}}, {"z", Json::object()}, {"\xFF", 2}},
        1.0, 0.1, -9223372036854775807ll - 1,
    };
    for (const auto& v : values) {
        EXPECT_EQ(qm::to_compact(v), nlohmann_compact(v)) << nlohmann_compact(v);
    }
}

TEST(JsonText, TextListIsWrittenAsAnArrayOfStrings) {
    qm::TextList list;
    EXPECT_EQ(qm::to_compact(qm::TextList().take()), "[]");
    const std::string pieces[] = {"", "a", "é\"\n", std::string(300, 'z'), "\xFF"};
    Json expected = Json::array();
    // The empty piece must remain an element of its own, and the lone 0xFF must be replaced just
    // as in an ordinary string.
    for (const auto& p : pieces) {
        list.push_back(p);
        expected.push_back(p);
    }
    Json block = list.take();
    // Nesting the block in an object checks that the writer recognises it below the top level too.
    EXPECT_EQ(qm::to_compact(Json{{"content", block}}), nlohmann_compact(Json{{"content", expected}}));
    // Byte blocks are still written as numbers.
    const uint8_t bytes[] = {0, 9, 10, 99, 100, 255};
    // The values sit on both sides of each change in digit count: 9 and 10, 99 and 100.
    EXPECT_EQ(qm::to_compact(qm::byte_array(bytes)), "[0,9,10,99,100,255]");
}
