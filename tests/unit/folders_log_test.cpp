/*
 * Checks where the program keeps its data, which folder serves a given version, how the lock
 * wrapper behaves after an exception, and how log lines are filtered, formatted and written to
 * rotating files. The tests steer the code through environment variables and, for rotation, a
 * clock of their own. The application status and the installed logger belong to the whole process,
 * so a poisoned status is cleared and the logger is uninstalled again.
 */
#include <chrono>
#include <regex>

#include "app/logger.hpp"
#include "app/resource.hpp"
#include "config/init.hpp"
#include "test_support.hpp"
#include "thelib/base/guarded.hpp"
#include "thelib/process/sys.hpp"

namespace fs = std::filesystem;

TEST(AppDataFolders, XdgAndHomeRules) {
    qmtest::TempDir t;
    {
        qmtest::ScopedEnv home("HOME", (t / "h").string());
        qmtest::ScopedEnv xdg("XDG_DATA_HOME", (t / "x").string());
        EXPECT_EQ(*qm::resource::get_app_data_dir(), t / "x" / "Quillmarsh");
    }
    {
        qmtest::ScopedEnv home("HOME", (t / "h").string());
        // The XDG rules accept absolute paths only, so a relative value counts as unset and the
        // default under HOME applies.
        qmtest::ScopedEnv xdg("XDG_DATA_HOME", std::string("relative/dir"));
        EXPECT_EQ(*qm::resource::get_app_data_dir(), t / "h" / ".local" / "share" / "Quillmarsh");
    }
}

TEST(AppDataFolders, FolderInUseFollowsPerVersionFolder) {
    qmtest::FreshHome home;
    auto res = *qm::sys::get_exe_resources_dir();
    // Before start-up stores the version the folder name comes from "unknown".
    EXPECT_EQ(qm::config::get_app_ver_dirname(), "vunknown");
    // The guard is a temporary that lives to the end of this statement, so the lock is free again
    // when the next call reads the version.
    qm::config::APP_STATUS().lock()->app_version = "0.7.2";
    EXPECT_EQ(qm::config::get_app_ver_dirname(), "v0.7");
    EXPECT_EQ(*qm::resource::get_function_dir_using(), res / "functions");
    EXPECT_EQ(*qm::resource::get_function_category_dir_using({"models"}), res / "functions" / "models");

    fs::create_directories(home.app_data() / "functions" / "v0.6");  // another version is ignored
    EXPECT_EQ(*qm::resource::get_function_dir_using(), res / "functions");
    // The folder is looked for on each call, so creating it changes the answer at once.
    fs::create_directories(home.app_data() / "functions" / "v0.7");
    EXPECT_EQ(*qm::resource::get_function_dir_using(), home.app_data() / "functions" / "v0.7");

    qmtest::write_file(home.app_data() / "i18n" / "v0.7", "a plain file counts");
    EXPECT_EQ(*qm::resource::get_i18n_dir_using(), home.app_data() / "i18n" / "v0.7");
    EXPECT_EQ(*qm::resource::get_template_dir_using(), res / "templates");
}

TEST(AppDataFolders, VersionFolderNames) {
    struct Case {
        const char* version;
        const char* dirname;
    } cases[] = {{"0.7.2", "v0.7"}, {"1", "v1"}, {"", "v"}, {"10.20.30.40", "v10.20"}, {"2.", "v2."}};
    for (const auto& c : cases) EXPECT_EQ(qm::sys::app_ver_dirname_of(c.version), c.dirname) << c.version;
}

TEST(AppStatus, PoisonedLockReadsEmptyVersionWithWarning) {
    qmtest::LogCapture log;
    qm::config::APP_STATUS().poison_for_test();
    EXPECT_EQ(qm::config::get_app_version(), "");
    EXPECT_TRUE(log.has(qm::log::Level::Warn, "Failed to acquire lock APP_STATUS"));
    // Left poisoned, the shared status would give later tests an empty version.
    qm::config::APP_STATUS().clear_poison_for_test();
}

TEST(GuardedLock, ExceptionInsideHolderPoisonsForGood) {
    qm::Guarded<int> g(1);
    try {
        // The exception unwinds through this guard while it holds the lock, and that is what marks
        // the value as poisoned.
        auto l = g.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(g.lock_unpoisoned().has_value());
    auto start = std::chrono::steady_clock::now();
    // Waiting does not heal the poison: this form takes at least 200 ms and still comes back
    // empty.
    EXPECT_FALSE(g.lock_retrying().has_value());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));

    qm::Guarded<int> healthy(2);
    { auto l = healthy.lock(); }
    EXPECT_TRUE(healthy.lock_retrying().has_value());
}

// A bare level is the default, "target=level" overrides it for that target and those below it, and
// a bare target lets even Trace through. A target ends at "::", so with
// "warn,project::config=debug" the target project::configx falls back to warn and Info is refused.
// Level names ignore case.
TEST(LogFilter, Specifications) {
    using qm::log::Level;
    struct Case {
        const char* spec;
        Level level;
        const char* target;
        bool allowed;
    } cases[] = {
        {"info", Level::Info, "project", true},
        {"info", Level::Debug, "project::commands::command_router", false},
        {"debug", Level::Debug, "project::commands::command_router", true},
        {"warn,project::config=debug", Level::Debug, "project::config::caller", true},
        {"warn,project::config=debug", Level::Info, "project::configx", false},
        {"warn,project::config=debug", Level::Info, "project", false},
        {"project::app", Level::Trace, "project::app::actions", true},
        {"off", Level::Error, "project", false},
        {"ERROR", Level::Error, "project", true},
    };
    for (const auto& c : cases) {
        auto spec = qm::logger::parse_level_spec(c.spec);
        ASSERT_TRUE(spec) << c.spec;
        EXPECT_EQ(spec->allows(c.level, c.target), c.allowed) << c.spec << " " << c.target;
    }
    for (const char* bad : {"", "project=loud", "a b", "x,=debug"}) EXPECT_FALSE(qm::logger::parse_level_spec(bad)) << bad;
}

TEST(LogLine, TimeFractionOffsetLevelTarget) {
    using namespace std::chrono;
    qmtest::ScopedEnv tz("TZ", std::string("Asia/Shanghai"));
    tzset();
    auto base = sys_days{2024y / 5 / 6} + 1h + 41min + 7s;  // 09:41:07 in +08:00
    struct Case {
        nanoseconds fraction;
        const char* line;
    } cases[] = {
        {0ns, "2024-05-06 09:41:07 +08:00 INFO project: main start"},
        {123ms, "2024-05-06 09:41:07.123 +08:00 INFO project: main start"},
        {123456us, "2024-05-06 09:41:07.123456 +08:00 INFO project: main start"},
        {1ns, "2024-05-06 09:41:07.000000001 +08:00 INFO project: main start"},
    };
    for (const auto& c : cases) {
        // The 1ns row needs a system clock that ticks in nanoseconds, as in libstdc++; a coarser
        // one would cut the fraction to zero here.
        auto when = time_point_cast<system_clock::duration>(base + c.fraction);
        EXPECT_EQ(qm::logger::format_file_line(when, qm::log::Level::Info, "project", "main start"), c.line);
    }
    EXPECT_EQ(qm::logger::format_stderr_line(qm::log::Level::Warn, "", "x", false), "WARN [<unnamed>] x");
    // Caller text cannot start a line of its own or steer a terminal.
    std::string forged = "a\n2024-05-06 09:41:07 +08:00 ERROR project: forged\r\x1b[2J\xc2\x9b\t\\n\"";
    // Control characters become escapes while backslashes and quotes stay as they are, so a real
    // line break and a typed backslash with "n" look the same afterwards.
    std::string escaped = "a\\n2024-05-06 09:41:07 +08:00 ERROR project: forged\\r\\u{1b}[2J\\u{9b}\\t\\n\"";
    EXPECT_EQ(qm::logger::format_file_line(time_point_cast<system_clock::duration>(base), qm::log::Level::Info, "project",
                                           forged),
              "2024-05-06 09:41:07 +08:00 INFO project: " + escaped);
    EXPECT_EQ(qm::logger::format_stderr_line(qm::log::Level::Info, "project", forged, false), "INFO [project] " + escaped);
    // The variable has to go before tzset runs again, or the C library would keep +08:00.
    unsetenv("TZ");
    tzset();
}

TEST(LogRotation, SizeRotationSameSecondAndKeptFiles) {
    qmtest::TempDir dir;
    using namespace std::chrono;
    auto now = system_clock::now();
    // The file holds a copy of the lambda, but the time is shared through the pointer, so the test
    // can move the clock later.
    auto clock_value = std::make_shared<system_clock::time_point>(now);
    qm::logger::RotatingFile file(dir.path(), 100, [clock_value] { return *clock_value; });
    ASSERT_TRUE(file.open().ok());
    auto first = file.current_path();
    EXPECT_TRUE(std::regex_match(first.filename().string(),
                                 std::regex(R"(app_r\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")));
    std::string line(60, 'a');
    // The size is checked before a line is written: the second line finds 61 bytes, below 100, and
    // goes in whole, while the third finds 122 and starts a new file. No line is split, and a file
    // can pass the limit by its last line.
    file.write_line(line);
    file.write_line(line);  // 122 bytes written: past the limit
    EXPECT_EQ(file.current_path(), first);
    file.write_line("next");  // starts a new file in the same second
    auto second = file.current_path();
    EXPECT_NE(second, first);
    // The clock has not moved, so the plain name is taken and the restart number keeps the first
    // file intact.
    EXPECT_NE(second.filename().string().find(".restart-0001.log"), std::string::npos) << second;
    EXPECT_EQ(qmtest::read_file(first), line + "\n" + line + "\n");
    EXPECT_EQ(qmtest::read_file(second), "next\n");

    // A pass writes 121 bytes, which sends the next pass to a new file; the added second gives
    // that file its own name.
    for (int i = 0; i < 8; ++i) {
        *clock_value += seconds(1);
        file.write_line(std::string(120, 'b'));
    }
    size_t count = 0;
    for (auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++count;
    }
    EXPECT_EQ(count, 6u);  // the current file and the five newest older ones
    EXPECT_TRUE(fs::exists(file.current_path()));
    EXPECT_FALSE(fs::exists(first));
}

TEST(LogSetup, WritesFileInDataFolderWithFilterFallback) {
    qmtest::FreshHome home;
    // This text cannot be parsed as a filter. Setup must still succeed, with a fallback that
    // passes info and holds back debug.
    qmtest::ScopedEnv filter("QUILLMARSH_LOG", std::string("not a level!"));
    ASSERT_TRUE(qm::logger::setup_logger().ok());
    LOG_INFO("project", "hello");
    LOG_DEBUG("project", "hidden");
    qm::log::uninstall();
    std::string text;
    for (auto& e : fs::directory_iterator(home.app_data() / "logs")) text += qmtest::read_file(e.path());
    EXPECT_NE(text.find(" INFO project: hello\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}
