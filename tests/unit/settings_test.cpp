/*
 * Sends settings requests through their router and checks both the answers and the files left on
 * disk. A request names a scope, an action and JSON params; it reads or changes a document held in
 * memory, and a change is then saved under settings/user. The documents are shared by the whole
 * process, so a test that damages one has to put it right. FreshHome comes before
 * load_user_config, so that loading works on the new home, and files a test prepares must be
 * written between the two.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "config/caller.hpp"
#include "config/init.hpp"
#include "test_support.hpp"

using qm::Json;

namespace {

// Folds both outcomes into one string, ok: plus the answer or err: plus the error, so a table row
// can expect either.
std::string call(const std::string& scope, const std::string& action, const std::string& params) {
    auto r = qm::caller::route(scope, action, params);
    return r.ok() ? "ok:" + *r : "err:" + r.error();
}

}  // namespace

TEST(SettingsCommand, ActionsAndAnswers) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    // Rows run in order on the same documents, and later rows rely on earlier ones. The second set
    // answers only with what it was sent, {"a":2}, but the next get_all shows that b is still
    // there and that a was replaced whole.
    struct Case {
        const char* scope;
        const char* action;
        const char* params;
        const char* answer;
    } cases[] = {
        {"ui", "get_all", "{}", "ok:{}"},
        {"ui", "set", R"({"b":1,"a":{"x":[1]}})", R"(ok:{"a":{"x":[1]},"b":1})"},
        {"ui", "set", R"({"a":2})", R"(ok:{"a":2})"},
        {"ui", "get_all", "[]", R"(ok:{"a":2,"b":1})"},
        {"ui", "get", R"(["b","zz","b",3])", R"(ok:{"b":1,"zz":null})"},
        {"ui", "get", R"({"b":1})", "err:Failed to get config: Invalid args, require an array"},
        {"ui", "set", "[1]", "err:Failed to set config: Invalid args, require an object"},
        {"file_function", "set_all", R"({"file.x":{"star":false}})", R"(ok:{"all":"ok"})"},
        {"file_function", "get_all", "{}", R"(ok:{"file.x":{"star":false}})"},
        {"UI", "get_all", "{}", "err:Invalid scope: UI"},
        {"nope", "nope", "{}", "err:Invalid scope: nope"},
        {"ui", "GET_ALL", "{}", "err:Invalid action: GET_ALL"},
    };
    // The row with ["b","zz","b",3] shows that get returns a repeated key once, gives null for an
    // unknown key and skips entries that are not strings. The nope row shows that scope is checked
    // before action.
    for (const auto& c : cases) EXPECT_EQ(call(c.scope, c.action, c.params), c.answer) << c.scope << " " << c.action;
    auto empty = call("ui", "get_all", "");
    EXPECT_EQ(empty.rfind("err:Failed to unpack action_params: ", 0), 0u) << empty;
}

TEST(SettingsCommand, SavedFileIsSortedAndIndented) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    auto ui = home.app_data() / "settings" / "user" / "ui.json";
    // No set has run yet, so loading alone leaves an empty document on disk.
    EXPECT_EQ(qmtest::read_file(ui), "{}");
    ASSERT_EQ(call("ui", "set", R"({"lang":"zh","a":[1,{}],"e":{}})"), R"(ok:{"a":[1,{}],"e":{},"lang":"zh"})");
    // Empty containers stay on one line, and the file ends without a newline.
    EXPECT_EQ(qmtest::read_file(ui), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"e\": {},\n  \"lang\": \"zh\"\n}");
}

TEST(SettingsCommand, SetAllAcceptsAnyValueThenSetRefusesNonObject) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    EXPECT_EQ(call("ui", "set_all", "[1,2]"), R"(ok:{"all":"ok"})");
    EXPECT_EQ(call("ui", "get_all", "{}"), "ok:[1,2]");
    auto set = call("ui", "set", R"({"a":1})");
    EXPECT_EQ(set.rfind("err:Failed to set config: ", 0), 0u) << set;
    // The refused set must leave the stored array as it was.
    EXPECT_EQ(call("ui", "get_all", "{}"), "ok:[1,2]");
    // Unlike an array, a stored null counts as an empty object, so the set after it works.
    EXPECT_EQ(call("ui", "set_all", "null"), R"(ok:{"all":"ok"})");
    EXPECT_EQ(call("ui", "set", R"({"a":1})"), R"(ok:{"a":1})");
}

TEST(SettingsCommand, PoisonedDocumentGivesUpAfterRetrying) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    qm::config::USER_UI_CONFIG().poison_for_test();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("ui", "get_all", "{}"), "err:Failed to acquire lock ui");
    auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound proves that the lock was retried for a while and not given up at the first
    // failure.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_EQ(call("file_function", "get_all", "{}"), "ok:{}");  // the other document is not affected
    // The mark sits on the shared document, so later tests would fail to lock it if it stayed.
    qm::config::USER_UI_CONFIG().clear_poison_for_test();
}

TEST(SettingsDocuments, LoadKeepsUnreadableFileAndLaterSaveReplacesIt) {
    // A document nested past the limit is unreadable like a broken one: it
    // used to crash every start until removed by hand.
    for (const std::string& unreadable : {std::string("{broken"), "{\"a\":" + std::string(30000, '[') + "}"}) {
        // Built anew for each case, so the .bad file of the first cannot satisfy the checks of the
        // second.
        qmtest::FreshHome home;
        auto ui = home.app_data() / "settings" / "user" / "ui.json";
        qmtest::write_file(ui, unreadable);
        qmtest::LogCapture log;
        qm::caller::load_user_config();
        EXPECT_TRUE(log.has(qm::log::Level::Error, "Failed to load USER_UI_CONFIG: "));
        // One unreadable document must not stop the others from loading.
        EXPECT_TRUE(log.has(qm::log::Level::Info, "USER_MORV_CONFIG loaded"));
        EXPECT_EQ(qmtest::read_file(ui.string() + ".bad"), unreadable);
        EXPECT_EQ(call("ui", "get_all", "{}"), "ok:{}");
        EXPECT_EQ(call("ui", "set", R"({"lang":"en"})"), R"(ok:{"lang":"en"})");
        EXPECT_EQ(qmtest::read_file(ui), "{\n  \"lang\": \"en\"\n}");
        // Saving again replaces ui.json but leaves the .bad copy alone, so the user's text can
        // still be recovered.
        EXPECT_EQ(qmtest::read_file(ui.string() + ".bad"), unreadable);
        EXPECT_EQ(call("ui", "set_all", "{}"), R"(ok:{"all":"ok"})");  // the next case starts empty
    }
}

TEST(SettingsCommand, NestingPastTheLimitIsRefusedAndWhatIsSavedReadsBack) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    std::string deep = std::string(20000, '[') + std::string(20000, ']');
    for (const char* action : {"set", "set_all"}) {
        // set insists on an object, so the deep array goes under a key, while set_all takes it
        // bare. Both are refused while unpacking, before either action sees them.
        std::string params = std::string(action) == "set" ? "{\"k\":" + deep + "}" : deep;
        std::string answer = call("ui", action, params);
        EXPECT_EQ(answer.rfind("err:Failed to unpack action_params: JSON nested too deeply", 0), 0u) << answer;
    }
    // The deepest value a request may carry is saved and loads again.
    std::string deepest = std::string(qm::kMaxJsonDepth - 1, '[') + std::string(qm::kMaxJsonDepth - 1, ']');
    // The outer object uses one level, so limit - 1 arrays inside it land exactly on the limit.
    EXPECT_EQ(call("ui", "set", "{\"k\":" + deepest + "}").rfind("ok:", 0), 0u);
    qmtest::LogCapture log;
    qm::caller::load_user_config();
    // The saved file must not add a level of its own, or a value accepted in a request would be
    // unreadable at the next load.
    EXPECT_TRUE(log.has(qm::log::Level::Info, "USER_UI_CONFIG loaded"));
    EXPECT_EQ(call("ui", "set_all", "{}"), R"(ok:{"all":"ok"})");
}

TEST(SettingsDocuments, FailedSaveKeepsOldFileAndNewValueInMemory) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    ASSERT_EQ(call("ui", "set", R"({"lang":"en"})"), R"(ok:{"lang":"en"})");
    auto ui = home.app_data() / "settings" / "user" / "ui.json";
    // A file-size limit makes the write fail part-way, even for root.
    signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write over the limit fails with EFBIG, which is 27 on Linux,
    // instead of ending the process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops, since a process without privileges can raise it again up to the
    // hard one. The value of 5,000 characters cannot fit in 1,000 bytes.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    auto r = call("ui", "set", "{\"big\":\"" + std::string(5000, 'x') + "\"}");
    // The limit holds for the whole process, so it is restored before any check can write output.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r, "err:Failed to set config: File too large (os error 27)");
    EXPECT_EQ(qmtest::read_file(ui), "{\n  \"lang\": \"en\"\n}");
    // Memory changes before the save and is not rolled back, so memory and file now differ.
    auto all = call("ui", "get_all", "{}");
    EXPECT_NE(all.find("\"big\""), std::string::npos);  // the new value stays in memory
}

TEST(SettingsDocuments, SaveReplacesAtomicallyWithoutLeftovers) {
    qmtest::FreshHome home;
    qm::caller::load_user_config();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(call("ui", "set", R"({"n":1})"), R"(ok:{"n":1})");
    // Counts every entry in the folder, so a temporary file left by any of the five saves would
    // show up.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(home.app_data() / "settings" / "user")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // ui.json and file_function.json, no temporary files
}

TEST(SettingsDocuments, ALinkedDocumentKeepsItsLink) {
    qmtest::FreshHome home;
    auto dir = home.app_data() / "settings" / "user";
    qmtest::write_file(home.dir / "dotfiles" / "ui.json", R"({"lang":"fr"})");
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(home.dir / "dotfiles" / "ui.json", dir / "ui.json");
    qm::caller::load_user_config();
    ASSERT_EQ(call("ui", "set", R"({"lang":"en"})"), R"(ok:{"lang":"en"})");
    // Renaming a new file over the link would turn it into a plain file and leave the target
    // stale, so both the link and the target's content are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "ui.json"));
    EXPECT_EQ(qmtest::read_file(home.dir / "dotfiles" / "ui.json"), "{\n  \"lang\": \"en\"\n}");
}
