/*
 * Table-driven tests of the parameter readers and of the tool check, pinning both the values they
 * give and the exact wording of their errors. Most tests walk a local array of cases. The file
 * conversion reader is tested last among the readers, because its results also show how
 * alternative parameter names are resolved. An ASSERT guards each read of a result that may hold
 * an error, and its failure ends the whole test, so later rows then go unchecked.
 */
#include "commands/utils.hpp"
#include "test_support.hpp"

using qm::Json;

// Null counts as absent, so the next name is tried. An empty text or a value of another type ends
// the search with an error, even when a later name holds a usable path. When no name is present,
// the error cites the first one, also for params that are an array or a bare text.
TEST(StringParamReader, FirstPresentValueDecides) {
    struct Case {
        const char* params;
        const char* value;  // expected value, or nullptr
        const char* error;  // expected error, or nullptr
    } cases[] = {
        {R"({"input_file":"/a.png"})", "/a.png", nullptr},
        {R"({"input_file":null,"input_path":"/b.PNG"})", "/b.PNG", nullptr},
        {R"({"input_file":"","input_path":"/b"})", nullptr, "Missing value for parameter: input_file"},
        {R"({"input_file":3,"input_path":"/b"})", nullptr, "Invalid parameter: input_file"},
        {R"({"input_path":[]})", nullptr, "Invalid parameter: input_path"},
        {R"({})", nullptr, "Missing parameter: input_file"},
        {R"([1,2])", nullptr, "Missing parameter: input_file"},
        {R"("text")", nullptr, "Missing parameter: input_file"},
    };
    for (const auto& c : cases) {
        auto r = qm::get_string_val_from_params({"input_file", "input_path"}, Json::parse(c.params));
        if (c.value) {
            ASSERT_TRUE(r.ok()) << c.params << ": " << r.error();
            EXPECT_EQ(*r, c.value);
        } else {
            ASSERT_FALSE(r.ok()) << c.params;
            EXPECT_EQ(r.error(), c.error) << c.params;
        }
    }
}

// Skip drops empty texts along with the non-texts, while AsEmpty keeps positions: six elements in,
// six texts out. Refuse accepts an empty text but stops at the first bad element, so 5 before the
// NUL text reports the number and the reverse order reports the NUL. A NUL character fails under
// all three rules.
TEST(PathListReader, EachRuleForElementsThatAreNotTexts) {
    using Rule = qm::NonTextPath;
    // The explicit length is needed: built from the bare literal, the string would end at the NUL
    // and hold just "/a".
    const std::string nul("/a\0b", 4);
    struct Case {
        Json list;
        Rule rule;
        std::vector<std::string> texts;  // expected when error is nullptr
        const char* error;
    } cases[] = {
        {Json::array(), Rule::Skip, {}, nullptr},
        {Json::array(), Rule::Refuse, {}, nullptr},
        {{"/a", "", 5, nullptr, {"/b"}, "/c"}, Rule::Skip, {"/a", "/c"}, nullptr},
        {{"/a", "", 5, nullptr, {"/b"}, "/c"}, Rule::AsEmpty, {"/a", "", "", "", "", "/c"}, nullptr},
        {{"/a", "", "/c"}, Rule::Refuse, {"/a", "", "/c"}, nullptr},
        {{"/a", 5, nul}, Rule::Refuse, {}, "path must be a string: Number(5)"},
        {{"/a", nul, 5}, Rule::Refuse, {}, "`input_paths` holds a NUL character: \"/a\\u{0}b\""},
        {{5, nul}, Rule::Skip, {}, "`input_paths` holds a NUL character: \"/a\\u{0}b\""},
        {{nul}, Rule::AsEmpty, {}, "`input_paths` holds a NUL character: \"/a\\u{0}b\""},
    };
    for (const auto& c : cases) {
        auto r = qm::path_list_texts(c.list, "input_paths", c.rule);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.list.dump() << ": " << r.error();
            EXPECT_EQ(*r, c.texts) << c.list.dump();
        } else {
            ASSERT_FALSE(r.ok()) << c.list.dump();
            EXPECT_EQ(r.error(), c.error) << c.list.dump();
        }
    }
}

TEST(SizeParamReader, ReadsOnlyWholeNumbers) {
    struct Case {
        const char* json;
        uint32_t value;
    } cases[] = {
        {R"({"width": 800})", 800},       {R"({"width": 800.0})", 0},   {R"({"width": "800"})", 0},
        {R"({"width": -3})", 0},          {R"({"width": 1.5})", 0},     {R"({"width": true})", 0},
        {R"({"width": null})", 0},        {R"({})", 0},                 {R"({"width": 4294967297})", 1},
        {R"({"width": 4294967295})", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::size_param(qm::Json::parse(c.json), "width"), c.value) << c.json;
}

TEST(FileConversionParams, ExtensionsAndOrderOfFailures) {
    // The null input_file falls through to input_path, and output_path stands in for the absent
    // output_file.
    auto p = qm::parse_file_conversion_params(
        Json::parse(R"({"input_file":null,"input_path":"/x/Photo.PNG","output_path":"/y/a.tar.GZ"})"));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->input_file, "/x/Photo.PNG");
    EXPECT_EQ(p->src_ext, "png");
    // Only what follows the last dot counts, so "a.tar.GZ" gives "gz" and not "tar.gz".
    EXPECT_EQ(p->target_ext, "gz");
    EXPECT_EQ(p->actual_output_file, "/y/a.tar.GZ");
    EXPECT_FALSE(p->is_bulk);
    EXPECT_TRUE(p->output_dir.empty());

    auto none = qm::parse_file_conversion_params(Json::parse(R"({"input_file":"/x/README","output_file":"/o/Ä.ÉTÉ"})"));
    ASSERT_TRUE(none.ok());
    // A name without a dot is no failure; it gives an empty extension.
    EXPECT_EQ(none->src_ext, "");
    EXPECT_EQ(none->target_ext, "été");  // full Unicode lower-casing

    // Both paths are absent here, yet the error names the input, because it is read first.
    EXPECT_EQ(qm::parse_file_conversion_params(Json::object()).error(), "Missing parameter: input_file");
    EXPECT_EQ(qm::parse_file_conversion_params(Json::parse(R"({"input_file":"/a"})")).error(),
              "Missing parameter: output_file");
}

TEST(FileConversionParams, DebugRendering) {
    qm::FileConversionParams p;
    p.input_file = "/a \"b\"";
    EXPECT_EQ(p.debug_string(),
              R"(FileConversionParams { input_file: "/a \"b\"", is_bulk: false, output_file: "", output_dir: "", )"
              R"(src_ext: "", target_ext: "", actual_output_file: "" })");
}

TEST(RequireTool, MissingToolIsRefusedWithOneTextLoggedAsAsked) {
    struct Case {
        bool log_short;
        const char* logged;
    } cases[] = {
        {false, "Tool `tool.exe.none` not available, please install it first."},
        {true, "Tool `tool.exe.none` not available."},
    };
    for (const auto& c : cases) {
        // The capture must exist before the call under test. A new one for each case keeps the
        // count below at one line.
        qmtest::LogCapture log(qm::log::Level::Warn);
        auto r = qm::require_tool("tool.exe.none", {.log_target = "project::test", .log_short = c.log_short});
        ASSERT_FALSE(r.ok()) << c.logged;
        // The short form changes the log line alone; the caller gets the long text either way.
        EXPECT_EQ(r.error(), "Tool `tool.exe.none` not available, please install it first.");
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.logged;
        EXPECT_EQ(lines[0].level, qm::log::Level::Error);
        EXPECT_EQ(lines[0].target, "project::test");
        EXPECT_EQ(lines[0].message, c.logged);
    }
}
