/*
 * Exercises the two translation commands against real files in a temporary data folder. Each test
 * builds the folder, writes JSON into it, calls load_languages or load_translation and compares
 * the answer, in several cases together with what was logged. The fixture has to store a version
 * first, because the commands take their folder from that process-wide value.
 */
#include <gtest/gtest.h>

#include "commands/i18n_cmd.hpp"
#include "config/init.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using qm::Json;

// A translations folder in use: the per-version folder of a fresh data folder.
struct I18nFolder {
    qmtest::FreshHome home;
    fs::path dir;
    I18nFolder() {
        // Only major and minor reach the folder name: 0.7.2 reads from v0.7.
        qm::config::APP_STATUS().lock()->app_version = "0.7.2";
        dir = home.app_data() / "i18n" / "v0.7";
        fs::create_directories(dir);
    }
};

TEST(I18nCommands, LanguagesAnsweredUnchanged) {
    I18nFolder f;
    // An object instead of a list, followed by blank lines, shows that the content is parsed but
    // its shape is not checked.
    qmtest::write_file(f.dir / "languages.json", R"({"not": "a list"})" "\n\n");
    auto answer = qm::i18n_cmd::load_languages(Json::object());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->content, Json::parse(R"({"not": "a list"})"));
    EXPECT_EQ(answer->status, "ok");
}

TEST(I18nCommands, BadLanguagesFileFailsAndIsLogged) {
    I18nFolder f;
    // Two JSON values in a row: the first is valid alone, so the failure comes from the text after
    // it.
    qmtest::write_file(f.dir / "languages.json", "[] []");
    qmtest::LogCapture log;
    auto answer = qm::i18n_cmd::load_languages(Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(log.has(qm::log::Level::Error, "Failed to load languages: " + answer.error()));
}

TEST(I18nCommands, TranslationFilesPerLanguage) {
    I18nFolder f;
    qmtest::write_file(f.dir / "en" / "app.json", R"({"home": {"title": "Home"}})");
    qmtest::write_file(f.dir / "en" / "file-info.json", R"({"size": "Size"})");
    qmtest::write_file(f.dir / "en" / "messages.json", R"({"a.b": "c"})");
    qmtest::write_file(f.dir / "de" / "messages.json", R"({"x": "y"})");
    // A broken file costs only its own entry: app becomes an empty object, messages still loads
    // and the answer stays ok.
    qmtest::write_file(f.dir / "zh" / "app.json", "{ not json");
    qmtest::write_file(f.dir / "zh" / "messages.json", R"({"m": "n"})");
    // Lies beside the language folders, so only the empty code finds it; the subfolders are not
    // merged into that answer.
    qmtest::write_file(f.dir / "app.json", R"({"top": 1})");

    struct Case {
        Json code;
        const char* content;
    } cases[] = {
        {"en", R"({"app": {"home": {"title": "Home"}}, "file-info": {"size": "Size"}, "messages": {"a.b": "c"}})"},
        {"de", R"({"messages": {"x": "y"}})"},
        {"zh", R"({"app": {}, "messages": {"m": "n"}})"},
        {"xx", "{}"},
        {"", R"({"app": {"top": 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        qmtest::LogCapture log;
        auto answer = qm::i18n_cmd::load_translation(Json{{"lang_code", c.code}});
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->content, Json::parse(c.content));
        // Only zh holds a file that does not parse. A language without a folder, xx, gives an
        // empty object and no such log entry.
        EXPECT_EQ(log.has(qm::log::Level::Error, "Failed to load language data: "), c.code == "zh");
    }
}

TEST(I18nCommands, LanguageCodeChecks) {
    I18nFolder f;
    // A readable file next to v0.7, so that "../secret" would have something to return if the code
    // were joined to the path unchecked.
    qmtest::write_file(f.home.app_data() / "i18n" / "secret" / "app.json", R"({"leak": true})");
    struct Case {
        Json params;
        const char* error;
    } cases[] = {
        {Json::object(), "`lang_code` is required"},
        {Json::array(), "`lang_code` is required"},
        {Json{{"lang_code", 7}}, "`lang_code` must be a string"},
        {Json{{"lang_code", nullptr}}, "`lang_code` must be a string"},
        {Json{{"lang_code", "../secret"}}, "`lang_code` must name a language folder"},
        {Json{{"lang_code", ".."}}, "`lang_code` must name a language folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        qmtest::LogCapture log;
        auto answer = qm::i18n_cmd::load_translation(c.params);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), c.error);
        // Only the missing key is logged with this text; a wrong type or a bad folder name is
        // answered without it.
        EXPECT_EQ(log.has(qm::log::Level::Error, "fn load_translation: `lang_code` is required"),
                  std::string(c.error) == "`lang_code` is required");
    }
}

}  // namespace
