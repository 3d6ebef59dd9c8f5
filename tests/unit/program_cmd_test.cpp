// "shell." programs, "url.open", "semver.compare", "array.get" and "env.".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands/command_router.hpp"
#include "commands/shell_cmd.hpp"
#include "main/window_events.hpp"
#include "test_support.hpp"

using qm::Json;
using qm::log::Level;
namespace fs = std::filesystem;

namespace {

// Tests that need to look at the answer field by field call this directly; the two helpers below
// cover plain failures and plain answers.
qm::Result<qm::CommandResult> route(const std::string& command, const Json& params) {
    return qm::command_router::route(command, params);
}

// Matches the error text exactly, so an expected "" demands a failure that says nothing. The
// ASSERT leaves this helper only, not the calling test, and keeps error() from being read on a
// success.
void expect_error(const std::string& command, const Json& params, const std::string& error) {
    auto r = route(command, params);
    ASSERT_FALSE(r.ok()) << command << " " << params;
    EXPECT_EQ(r.error(), error) << command << " " << params;
}

// Compares the whole JSON form rather than the content alone, so a stray message, output path or
// other status fails too. A command that sets a message, as url.open does, can't be checked with
// this helper.
void expect_content(const std::string& command, const Json& params, const Json& content) {
    auto r = route(command, params);
    ASSERT_TRUE(r.ok()) << command << " " << params << ": " << r.error();
    EXPECT_EQ(r->to_json(), Json({{"content", content}, {"message", ""}, {"output_paths", Json::array()},
                                  {"status", "ok"}}))
        << command << " " << params;
}

}  // namespace

// Nested lists are flattened in order: [2, ["c"]] gives the two arguments 2 and c. $HOME and *
// come back as written because no shell expands them, and "a b" stays one argument.
TEST(ShellCommand, ArgumentsAreConvertedAndPassedWithoutAShell) {
    // printf repeats its format for every argument, so each one shows alone.
    expect_content("shell.printf",
                   Json::parse(R"({"arguments": ["<%s>", "a b", 1, [2, ["c"]], -4, 0.5, "$HOME", "*"]})"),
                   "<a b><1><2><c><-4><0.5><$HOME><*>");
    expect_content("shell.echo", Json::parse(R"({"arguments": ["a b", 1, [2, ["c"]], -4, 0.5]})"), "a b 1 2 c -4 0.5");
    // Every "shell." in the name is removed, not only the leading one.
    expect_content("shell.ecshell.ho", Json::parse(R"({"arguments": ["x"]})"), "x");
}

TEST(ShellCommand, NumbersAsDecimalTexts) {
    // 18446744073709551615, the largest unsigned 64-bit value, keeps every digit, but a negative
    // integer is rounded like a double: -9007199254740993 is -(2^53 + 1), which a double can't
    // hold, so it becomes -9007199254740992. Large and tiny values are written out with zeros,
    // never with an exponent.
    struct Case {
        std::string json;
        std::string text;
    } cases[] = {
        {"18446744073709551615", "18446744073709551615"},
        {"-3", "-3"},
        {"2.50", "2.5"},
        {"1e3", "1000"},
        {"1e21", "1000000000000000000000"},
        {"1e-7", "0.0000001"},
        {"-9007199254740993", "-9007199254740992"},
        // The fewest significant digits that read back, not the exact binary value.
        {"18446744073709551616", "18446744073709552000"},
        {"1e23", "100000000000000000000000"},
        {"-1.5e300", "-15" + std::string(299, '0')},
        {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
        {"5e-324", "0." + std::string(323, '0') + "5"},
        {"123.456e-2", "1.23456"},
        {"0.1", "0.1"},
        {"-0.0", "-0"},
    };
    for (const auto& c : cases) {
        // The number is parsed from JSON text, so the parser decides whether it is an integer or a
        // floating-point value, just as for a real request; a C++ literal would fix that choice
        // beforehand.
        auto r = qm::shell_cmd::convert_args_to_strings(Json::parse(std::string("[") + c.json + "]"));
        ASSERT_TRUE(r.ok()) << c.json;
        EXPECT_EQ(*r, std::vector<std::string>{c.text}) << c.json;
    }
}

// The program still runs, with no arguments: echo prints a lone newline, which is trimmed to "".
// The text "x y" is neither split into words nor passed whole, and parameters that are themselves
// a list count as having no "arguments" key.
TEST(ShellCommand, ArgumentsThatAreNotAListMeanNone) {
    for (const char* params : {R"({})", R"({"arguments": null})", R"({"arguments": "x y"})",
                               R"({"arguments": {"a": 1}})", R"([])"}) {
        expect_content("shell.echo", Json::parse(params), "");
    }
}

TEST(ShellCommand, InvalidArgumentTypesRunNothing) {
    qmtest::TempDir dir;
    fs::path marker = dir / "ran";
    struct Case {
        const char* args;
        const char* shown;
    } cases[] = {
        {"[true]", "true"},
        {"[1, null]", "null"},
        {R"([[{"a":1}]])", R"({"a":1})"},
    };
    for (const auto& c : cases) {
        qmtest::LogCapture log;
        // ignore_error is set, yet the error is still expected: it covers a program that fails,
        // not arguments that can't be converted.
        Json params = {{"arguments", Json::parse(c.args)}, {"ignore_error", true}};
        // Puts a working command ahead of the bad value, as in ["-c", "touch ...", 1, null]. If
        // the program were started before every argument had been converted, the marker file would
        // appear.
        params["arguments"].insert(params["arguments"].begin(), {"-c", "touch " + marker.string()});
        expect_error("shell.sh", params, std::string("Invalid type of command argument : ") + c.shown);
        // The log line has no space before the colon, while the returned error does; the two texts
        // are checked separately.
        EXPECT_TRUE(log.has(Level::Error, std::string("Invalid type of command argument: ") + c.shown));
        EXPECT_FALSE(fs::exists(marker)) << c.args;
    }
}

TEST(ShellCommand, FailuresAndIgnoreError) {
    // Writes to both streams and fails, so the cases below show which text is used: standard
    // error, trimmed of its outer spaces, and not "out".
    const Json failing = {"-c", "echo out; echo '  it broke  ' >&2; exit 4"};
    {
        qmtest::LogCapture log;
        expect_error("shell.sh", {{"arguments", failing}}, "it broke");
        EXPECT_TRUE(log.has(Level::Error, "Failed to executing command: it broke"));
    }
    // Only the presence of the key counts.
    for (const Json& flag : {Json(false), Json(0), Json(nullptr), Json(true)}) {
        qmtest::LogCapture log;
        // An ignored failure answers with the error text as its content, not with what the program
        // wrote to standard output.
        expect_content("shell.sh", {{"arguments", failing}, {"ignore_error", flag}}, "it broke");
        EXPECT_TRUE(log.has(Level::Warn, "Ignoring error: it broke"));
        EXPECT_FALSE(log.has(Level::Error, "Failed to executing command"));
    }
    // A program that can't be started follows the same rule as one that fails: its error becomes
    // the content when the key is present.
    expect_content("shell.qm-no-such-program", {{"ignore_error", 1}}, "No such file or directory (os error 2)");
    expect_error("shell.qm-no-such-program", Json::object(), "No such file or directory (os error 2)");
    // Ended by a signal with nothing on standard error: still a failure, with an empty error text.
    expect_error("shell.sh", {{"arguments", {"-c", "kill -TERM $$"}}}, "");
    expect_content("shell.printf", {{"arguments", {" \n\t "}}}, "");
}

TEST(ShellCommand, MegabytesOnStandardErrorDoNotHang) {
    // Three million bytes are far more than a pipe holds. Unless standard error is read while the
    // program runs, tr blocks on its write and the shell never reaches "done". The exit status is
    // 0, so the error text does not show in the answer.
    expect_content("shell.sh", {{"arguments", {"-c", "head -c 3000000 /dev/zero | tr '\\0' e >&2; echo done"}}},
                   "done");
}

TEST(ShellCommand, AStreamPastItsBoundEndsTheProgram) {
    // The shell waits for head, which waits for the full pipe to be read: only
    // a shell that was not ended gets to leave the marker.
    qmtest::TempDir dir;
    const std::string marker = (dir / "not-ended").string();
    // 64 MiB is 67108864 bytes, so 70000000 passes the bound by 2891136. Each stream is tried
    // alone because each has its own error text.
    struct Case {
        std::string script;
        const char* error;
    } cases[] = {
        {"head -c 70000000 /dev/zero; touch " + marker,
         "The program wrote more than 64 MiB to its standard output and was ended"},
        {"head -c 70000000 /dev/zero >&2; touch " + marker,
         "The program wrote more than 64 MiB to its standard error and was ended"},
    };
    for (const auto& c : cases) {
        expect_error("shell.sh", {{"arguments", {"-c", c.script}}}, c.error);
        // Ending only head, or just closing the pipe, would let the shell go on to touch, so the
        // missing marker shows that the shell itself was ended.
        EXPECT_FALSE(fs::exists(marker)) << c.script;
    }
}

TEST(ShellCommand, TheProgramGetsOnlyTheThreeStandardDescriptors) {
    // A descriptor opened without close-on-exec (as a library might) stays here.
    int leaked = ::open("/dev/null", O_RDONLY);
    // Rules out a failed open (-1) and a descriptor that landed on 0, 1 or 2, either of which
    // would let the listing below match without proving anything.
    ASSERT_GT(leaked, 2);
    // ls's own listing of the folder is its descriptor 3.
    expect_content("shell.ls", {{"arguments", {"/proc/self/fd"}}}, "0\n1\n2\n3");
    ::close(leaked);
}

TEST(UrlOpen, ParametersAndTheOpener) {
    // An absent key and a null value give different errors: "is required" for the first, "must be
    // a string" for the second. A list as parameters counts as an absent key.
    expect_error("url.open", Json::object(), "`url` is required");
    expect_error("url.open", Json::array(), "`url` is required");
    expect_error("url.open", {{"url", 5}}, "`url` must be a string");
    expect_error("url.open", {{"url", nullptr}}, "`url` must be a string");

    // A stand-in opener, first among the system's programs, records its arguments.
    qmtest::TempDir dir;
    fs::path log_file = dir / "args";
    // Each argument is written in its own brackets, so a URL split at its space would show as two
    // pairs. The "opened" on standard output is what later comes back as the message.
    qmtest::write_file(dir / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                             log_file.string() + "'\necho opened\n");
    fs::permissions(dir / "xdg-open", fs::perms(0755));
    qm::shell::set_system_program_folders_for_tests({dir.path().string()});
    // The folder list is shared by the whole process. A destructor resets it even when an ASSERT
    // leaves the test early, and because it is declared after dir it runs before the folder is
    // deleted.
    struct Restore {
        ~Restore() { qm::shell::set_system_program_folders_for_tests({}); }
    } restore;

    // The opener would take such a URL for an option. The absent log file shows that the refusal
    // comes before anything is run.
    for (const char* url : {"-h", "--help", "-"}) {
        expect_error("url.open", {{"url", url}}, "`url` must not begin with \"-\"");
        EXPECT_FALSE(fs::exists(log_file)) << url;
    }
    auto r = route("url.open", {{"url", "https://example.org/a b?x=$HOME"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, "https://example.org/a b?x=$HOME");
    EXPECT_EQ(r->message, "opened");
    EXPECT_EQ(qmtest::read_file(log_file), "[https://example.org/a b?x=$HOME]");
}

TEST(SemverCompare, ParametersThenComparison) {
    // Missing parts count as zero (1.2 equals 1.2.0, and 0.7.2 is above 0.7) and parts compare as
    // numbers, so 1.10 is above 1.9. The failing cases pin the order of checks: presence and type
    // of the parameters first, then the version format, then the operator. Thus "1" with operator
    // "x" reports the version, and a bad version2 with no operator reports the operator.
    // 4294967296 is 2^32, one past the largest unsigned 32-bit number.
    struct Case {
        const char* params;
        Json expect;  // a boolean, or the error text
    } cases[] = {
        {R"({"version1":"1.2","operator":"=","version2":"1.2.0"})", true},
        {R"({"version1":"1.10","operator":"gt","version2":"1.9"})", true},
        {R"({"version1":"0.7.2","operator":"<=","version2":"0.7"})", false},
        {R"({"version1":"release-2.0.0-beta","operator":"eq","version2":"2.0"})", true},
        {R"({"version1":"1.0","operator":"==","version2":"1.0"})", "Invalid operator"},
        {R"({"version1":"1","operator":"x","version2":"1.0"})", "Invalid version format"},
        {R"({"version1":"4294967296.0","operator":"=","version2":"1.0"})", "number too large to fit in target type"},
        {R"({"version1":1.2,"operator":"=","version2":"1.2"})", "`version1` must be a string"},
        {R"({"operator":"=","version2":3})", "`version1` is required"},
        {R"({"version1":"1.0","operator":"="})", "`version2` is required"},
        {R"({"version1":"1.0","version2":null,"operator":"="})", "`version2` must be a string"},
        {R"({"version1":"1.0","version2":"x"})", "`operator` is required"},
        {R"({"version1":"1.0","version2":"x","operator":["="]})", "`operator` must be a string"},
    };
    for (const auto& c : cases) {
        if (c.expect.is_boolean()) expect_content("semver.compare", Json::parse(c.params), c.expect);
        else expect_error("semver.compare", Json::parse(c.params), c.expect.get<std::string>());
    }
}

TEST(ArrayGet, IndexesAndErrors) {
    const Json abc = {"a", "b", "c"};
    // A negative index counts from the end: with three elements -1 is index 2 and -3 is index 0,
    // while -4 falls outside. 1.0 is refused although it is whole. 9223372036854775808 is 2^63,
    // too large for a signed 64-bit integer, so it is a type error, whereas -2^63 fits and is
    // merely out of range. `ok` is needed because an element may be a string, just like an error
    // text.
    struct Case {
        Json params;
        Json expect;
        bool ok;
    } cases[] = {
        {{{"array", abc}, {"index", 0}}, "a", true},
        {{{"array", abc}, {"index", 2}}, "c", true},
        {{{"array", abc}, {"index", -1}}, "c", true},
        {{{"array", abc}, {"index", -3}}, "a", true},
        {{{"array", Json::parse(R"([null, {"k": [1]}])")}, {"index", 1}}, Json::parse(R"({"k": [1]})"), true},
        {{{"array", Json::parse("[null]")}, {"index", 0}}, nullptr, true},
        {{{"array", abc}, {"index", 3}}, "Index out of range", false},
        {{{"array", abc}, {"index", -4}}, "Index out of range", false},
        {{{"array", Json::array()}, {"index", 0}}, "Index out of range", false},
        {{{"array", Json::array()}, {"index", -1}}, "Index out of range", false},
        {{{"array", abc}, {"index", Json::parse("1.0")}}, "`index` must be an integer", false},
        {{{"array", abc}, {"index", "1"}}, "`index` must be an integer", false},
        {{{"array", abc}, {"index", Json::parse("9223372036854775808")}}, "`index` must be an integer", false},
        {{{"array", abc}, {"index", Json::parse("-9223372036854775808")}}, "Index out of range", false},
        {{{"array", abc}}, "`index` is required", false},
        {{{"array", nullptr}, {"index", 0}}, "`array` must be an array", false},
        {Json::object(), "`array` is required", false},
    };
    for (const auto& c : cases) {
        if (c.ok) expect_content("array.get", c.params, c.expect);
        else expect_error("array.get", c.params, c.expect.get<std::string>());
    }
}

TEST(EnvCommands, AnswersAboutThisBuildAndUser) {
    qmtest::FreshHome home;
    expect_content("env.platform", Json::object(), "linux");
    expect_content("env.arch", {{"ignored", 1}}, "x86_64");
    expect_content("env.is_debug", nullptr, false);
    expect_content("env.app_data_dir", Json::object(), home.app_data().string());
    // Asking for the folder's path must not create the folder.
    EXPECT_FALSE(fs::exists(home.app_data()));
    expect_content("env.home_dir", Json::object(), (home.dir / "home").string());
    {
        // With HOME empty the answer must come from elsewhere. It depends on the user running the
        // test, so only its not being empty is checked.
        qmtest::ScopedEnv empty_home("HOME", "");
        auto r = route("env.home_dir", Json::object());
        ASSERT_TRUE(r.ok());
        EXPECT_NE(r->content, "");
    }
    {
        // The byte 0xFF never occurs in valid UTF-8, so this path can't be put into a JSON answer.
        qmtest::ScopedEnv bad("HOME", "/tmp/\xFF");
        expect_error("env.home_dir", Json::object(), "path contains invalid UTF-8 characters");
    }
}

TEST(WindowDestroyed, KillsRunningProgramsButNotTheirChildren) {
    qmtest::TempDir dir;
    fs::path pid_file = dir / "grandchild";
    qmtest::LogCapture log;
    // The program starts a grandchild, notes its id and waits for it.
    std::optional<qm::Result<qm::CommandResult>> answer;
    // The call returns only when the program ends, so it needs its own thread. `answer` is written
    // there and read only after the join, which is what keeps the access free of a race.
    std::thread runner([&] {
        answer = route("shell.sh", {{"arguments",
                                     {"-c", "sleep 300 & echo $! > " + pid_file.string() + ".tmp; mv " +
                                                pid_file.string() + ".tmp " + pid_file.string() + "; wait"}}});
    });
    // Waits up to 10 seconds (1000 times 10 ms). The script writes the id to a .tmp file and
    // renames it, so once the file exists it holds the complete number.
    for (int i = 0; i < 1000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pid_file));
    const pid_t grandchild = std::stoi(qmtest::read_file(pid_file));

    // The shell is still in its `wait` here, so it is a running child when the window goes;
    // killing it is what lets the join below return.
    qm::window_events::on_window_destroyed();
    runner.join();

    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok()) << "a killed program is a failure";
    // Signal 0 delivers nothing and only asks whether the process exists. The sleep would last 300
    // seconds, so the test kills it itself afterwards.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild keeps running";
    ::kill(grandchild, SIGKILL);

    auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    // Other targets may log during the run, so only the "project" lines are held to an exact count
    // and order.
    std::vector<std::string> own;
    for (const auto& l : lines) {
        if (l.target == "project") own.push_back(l.message);
    }
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0], "Closing app, kill all child processes...");
    EXPECT_EQ(own[1], "Current process id: " + std::to_string(::getpid()));
    // The process id in this line isn't known to the test, so only the opening words and the
    // program's name are checked.
    EXPECT_EQ(own[2].rfind("Killed child process: ", 0), 0u);
    EXPECT_NE(own[2].find(", sh"), std::string::npos) << own[2];
}

TEST(WindowDestroyed, WithNoProgramRunningKillsNothing) {
    qmtest::LogCapture log;
    qm::window_events::on_window_destroyed();
    std::vector<std::string> own;
    // Unlike the test above, no target is filtered out: one extra line, such as a "Killed child
    // process" entry, fails the comparison. This relies on earlier tests having left no program
    // running.
    for (const auto& l : log.lines()) own.push_back(l.message);
    EXPECT_EQ(own, (std::vector<std::string>{"Closing app, kill all child processes...",
                                             "Current process id: " + std::to_string(::getpid())}));
}
