/*
 * Checks how templates are listed and read from a scope/category/template folder tree, and that
 * names which could lead out of it are refused. A test first builds a TemplateFolder, which sets
 * the home and version that decide where the tree lies, then writes files and calls the command
 * with JSON parameters. Failures are compared by exact message, and templates left out of a list
 * by the log lines they cause.
 */
#include <gtest/gtest.h>

#include "commands/template_cmd.hpp"
#include "config/init.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using qm::Json;
using qm::log::Level;

// The templates folder in use: the per-version folder of a fresh data folder.
struct TemplateFolder {
    // The environment overrides last as long as this member, so the fixture has to stay alive
    // during the calls under test.
    qmtest::FreshHome home;
    fs::path dir;
    TemplateFolder() {
        // The folder name takes the first two parts of the version: 0.7.2 reads from v0.7.
        qm::config::APP_STATUS().lock()->app_version = "0.7.2";
        dir = home.app_data() / "templates" / "v0.7";
        fs::create_directories(dir);
    }
    // No preview value means no file, while an empty string writes an empty file. The tests need
    // both, since only the missing file causes a warning.
    void add(const std::string& rel, const std::string& meta, std::optional<std::string> preview) {
        qmtest::write_file(dir / rel / "meta.json", meta);
        if (preview) qmtest::write_file(dir / rel / "preview.webp", *preview);
    }
};

Json list(const Json& params) {
    auto answer = qm::template_cmd::list_templates(params);
    EXPECT_TRUE(answer.ok()) << answer.error();
    // After a failure the caller gets a null value and the test goes on, with the failure already
    // recorded.
    return answer.ok() ? answer->content : Json();
}

std::vector<std::string> names_of(const Json& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e["name"]);
    return names;
}

TEST(TemplateList, EntriesInByteOrderWithMetaAndPreview) {
    TemplateFolder f;
    // The length is given because these are raw bytes. 0xFF must come back as 255, not as a
    // negative number.
    f.add("html/cards/b", R"({"title": "B"})", std::string("\x01\xff", 2));
    f.add("html/cards/a", R"({"title": {"en": "A"}})", "");
    // Metadata that is valid JSON but not an object still counts, so this template is listed.
    f.add("html/cards/B", "[1]", "x");
    qmtest::write_file(f.dir / "html/cards/loose.txt", "not a template");

    Json entries = list({{"scope", "html"}, {"category", "cards"}});
    // Capitals sort before small letters in byte order, so "B" comes before "a". The loose file
    // beside the folders is not listed.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(entries[2], Json::parse(R"({"meta": {"title": "B"}, "name": "b", "preview": [1, 255]})"));
    EXPECT_EQ(entries[1]["preview"], Json::array());
}

TEST(TemplateList, BrokenTemplatesLeftOutOrListedWithoutPreview) {
    TemplateFolder f;
    fs::create_directories(f.dir / "s/c/no-meta");
    f.add("s/c/bad-meta", "{ nope", "p");
    f.add("s/c/no-preview", "{}", std::nullopt);
    // Capturing starts after the set-up, so the counts below come from the listing alone.
    qmtest::LogCapture log;

    Json entries = list({{"scope", "s"}, {"category", "c"}});
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"no-preview"}));
    EXPECT_EQ(entries[0]["preview"], Json::array());
    int errors = 0, warnings = 0;
    for (const auto& l : log.lines()) {
        if (l.level == Level::Error && l.message.rfind("load_json_file error: ", 0) == 0) ++errors;
        if (l.level == Level::Warn && l.message.rfind("failed to read preview file: ", 0) == 0) ++warnings;
    }
    // One error comes from the missing meta.json and one from the unparsable one; both templates
    // are dropped. The missing preview costs a warning and keeps its entry.
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(warnings, 1);
}

TEST(TemplateList, EmptyAndPlainFileCategories) {
    TemplateFolder f;
    fs::create_directories(f.dir / "s/empty");
    qmtest::write_file(f.dir / "s/only-files/readme.txt", "x");
    qmtest::write_file(f.dir / "s/plain", "a file, not a folder");
    qmtest::LogCapture log;
    EXPECT_EQ(list({{"scope", "s"}, {"category", "empty"}}), Json::array());
    EXPECT_EQ(list({{"scope", "s"}, {"category", "only-files"}}), Json::array());
    // An empty folder and stray files are normal and must not be logged.
    EXPECT_TRUE(log.lines().empty());

    auto plain = qm::template_cmd::list_templates({{"scope", "s"}, {"category", "plain"}});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), "Not a directory (os error 20)");
}

TEST(TemplateList, ParameterFailures) {
    TemplateFolder f;
    // Parameters are kept as JSON text so that a backslash and an escaped NUL can be written
    // plainly. An absent key is "required", while a present null or number "must be a string".
    // Scope is checked first, so a bad category beside a missing scope is not mentioned.
    struct Case {
        const char* params;
        const char* error;
    } cases[] = {
        {R"({})", "`scope` is required"},
        {R"({"category": 1})", "`scope` is required"},
        {R"({"scope": 1, "category": "c"})", "`scope` must be a string"},
        {R"({"scope": "s"})", "`category` is required"},
        {R"({"scope": "s", "category": null})", "`category` must be a string"},
        {R"({"scope": "s", "category": "missing"})", "Template category not found"},
        {R"({"scope": "..", "category": "x"})", "`scope` must be a single name"},
        {R"({"scope": "s", "category": "../../.."})", "`category` must be a single name"},
        {R"({"scope": "a\\b", "category": "c"})", "`scope` must be a single name"},
        {R"({"scope": "s", "category": "."})", "`category` must be a single name"},
        {R"({"scope": "s", "category": "c\u0000"})", "`category` must be a single name"},
    };
    for (const auto& c : cases) {
        auto answer = qm::template_cmd::list_templates(Json::parse(c.params));
        ASSERT_FALSE(answer.ok()) << c.params;
        EXPECT_EQ(answer.error(), c.error) << c.params;
    }
}

TEST(TemplateContent, ReadsOneContentFile) {
    TemplateFolder f;
    qmtest::write_file(f.dir / "s/c/t/index.html", "<div>héllo</div>");
    qmtest::write_file(f.dir / "s/c/t/empty.html", "");
    qmtest::write_file(f.dir / "s/c/t/latin1.html", "caf\xe9");
    fs::create_directories(f.dir / "s/c/t/folder");
    fs::create_directories(f.dir / "s/c/secret");
    // This file really exists, so the refusal of "../secret/x.html" below comes from the name
    // check and not from a missing file.
    qmtest::write_file(f.dir / "s/c/secret/x.html", "other template");

    auto read = [](const char* file, const char* tmpl = "t") {
        return qm::template_cmd::get_template_content(
            {{"scope", "s"}, {"category", "c"}, {"template", tmpl}, {"content_file", file}});
    };
    ASSERT_TRUE(read("index.html").ok());
    EXPECT_EQ(read("index.html")->content, "<div>héllo</div>");
    EXPECT_EQ(read("empty.html")->content, "");

    // A folder and a file that is not UTF-8 share one read error, while a missing file has a
    // message of its own.
    struct Case {
        const char* file;
        const char* error;
    } failures[] = {
        {"missing.html", "Template content file not found"},
        {"folder", "read content file error"},
        {"latin1.html", "read content file error"},
        {"../secret/x.html", "`content_file` must be a single name"},
        {"..", "`content_file` must be a single name"},
    };
    for (const auto& c : failures) {
        auto answer = read(c.file);
        ASSERT_FALSE(answer.ok()) << c.file;
        EXPECT_EQ(answer.error(), c.error) << c.file;
    }
    EXPECT_EQ(read("x.html", "..").error(), "`template` must be a single name");

    auto missing = qm::template_cmd::get_template_content({{"scope", "s"}, {"category", "c"}, {"template", "t"}});
    EXPECT_EQ(missing.error(), "`content_file` is required");
}

}  // namespace
