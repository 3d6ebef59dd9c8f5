// The three routes from the page to the handlers: the action router, the
// command gate for function scripts and the command router.
#include "app/actions.hpp"
#include "commands/command_router.hpp"
#include "functions/file/command_caller.hpp"
#include "test_support.hpp"

using qm::Json;
using qm::log::Level;

TEST(CommandRouter, UnknownNamesAreExact) {
    // Names match exactly, so case and surrounding spaces count. The names is.dev, load.tools and
    // log.info are answered by the action router and mean nothing here.
    for (const char* name : {"FILE.READ", " file.read", "file.read ", "is.dev", "load.tools", "log.info", ""}) {
        auto r = qm::command_router::route(name, Json::object());
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), std::string("Unknown command: ") + name);
    }
}

TEST(CommandRouter, ToolPrefixWithoutRegistryEntry) {
    qmtest::LogCapture log;
    // Nothing follows the second dot, yet this counts as a tool name and not as an unknown
    // command. The caller gets an install hint that the log line leaves out.
    auto r = qm::command_router::route("tool.exe.", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Tool `tool.exe.` not available, please install it first.");
    EXPECT_TRUE(log.has(Level::Error, "Tool `tool.exe.` not available."));
}

TEST(CommandRouter, InstallerVersionParameter) {
    // A null counts as present with the wrong type, while an array has no keys and so reads as a
    // missing version.
    struct Case {
        const char* params;
        const char* error;
    } cases[] = {
        {R"({"version":7})", "`version` must be a string"},
        {R"({"version":null})", "`version` must be a string"},
        {R"({})", "`version` is required"},
        {R"([])", "`version` is required"},
    };
    for (const auto& c : cases) {
        auto r = qm::command_router::route("updater.download_app_windows_installer", Json::parse(c.params));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error) << c.params;
    }
}

TEST(CommandRouter, LogsParamsAtDebugWithSecretsMasked) {
    qmtest::LogCapture log;
    (void)qm::command_router::route("http.download_file",
                                    Json::parse(R"({"url":"https://x","headers":{"Authorization":"Bearer s3cret"}})"));
    // Without this flag the test would pass when no line matched and the loop checked nothing.
    bool seen = false;
    for (const auto& l : log.lines()) {
        // Searching backwards from position 0 can match only at the start, so this is a plain
        // prefix test.
        if (l.message.rfind("route - command: http.download_file, params: ", 0) != 0) continue;
        seen = true;
        EXPECT_EQ(l.level, Level::Debug);
        EXPECT_EQ(l.target, "project::commands::command_router");
        EXPECT_EQ(l.message.find("s3cret"), std::string::npos) << l.message;
        // The header name stays visible and only its value is masked, in the same debug form that
        // debug_render gives.
        EXPECT_NE(l.message.find(R"("Authorization": String("***"))"), std::string::npos) << l.message;
    }
    EXPECT_TRUE(seen);
}

TEST(ActionRouter, BuiltInActions) {
    qmtest::LogCapture log;
    // Params must be JSON, but is.dev takes an array or a number just as well. Answers are JSON
    // text, which is why ok carries its own quotes.
    struct Case {
        const char* action;
        const char* params;
        const char* answer;
    } cases[] = {
        {"is.dev", "[]", "false"},        {"is.dev", "5", "false"},      {"log.info", R"({"a":1})", "{}"},
        {"log.error", R"({"msg":"x"})", "{}"}, {"open.dev_tools", "{}", "{}"}, {"load.tools", "{}", "\"ok\""},
        {"load.file.functions", "{}", "\"ok\""},
    };
    for (const auto& c : cases) {
        auto r = qm::actions::route(c.action, c.params);
        ASSERT_TRUE(r.ok()) << c.action << ": " << r.error();
        EXPECT_EQ(*r, c.answer) << c.action;
    }
    // The log actions print the parsed value in debug form, while the router's own line shows the
    // params as the raw text received.
    EXPECT_TRUE(log.has(Level::Info, "log.info: Object {\"a\": Number(1)}"));
    EXPECT_TRUE(log.has(Level::Error, "log.error: Object {\"msg\": String(\"x\")}"));
    EXPECT_TRUE(log.has(Level::Info, "action route: action: is.dev, args: []"));
}

TEST(ActionRouter, Failures) {
    qmtest::LogCapture log;
    // Empty text is not JSON, so it fails even for an action that gives the same answer to [] and
    // 5.
    auto empty = qm::actions::route("is.dev", "");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().rfind("Failed to unpack action_params: ", 0), 0u) << empty.error();

    auto caps = qm::actions::route("IS.DEV", "{}");
    ASSERT_FALSE(caps.ok());
    EXPECT_EQ(caps.error(), "Unknown command: IS.DEV");
    EXPECT_TRUE(log.has(Level::Error, "Failed do action `IS.DEV`: Unknown command: IS.DEV"));
}

TEST(ActionRouter, RouterAnswerIsCommandResultJson) {
    // A name that is not a built-in action goes on to the command router, and its error comes back
    // unchanged, without a prefix.
    auto r = qm::actions::route("updater.download_app_windows_installer", "{}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "`version` is required");
}

TEST(ActionRouter, LongParamsAreCutInTheLog) {
    qmtest::LogCapture log;
    // This makes 10,011 bytes: 9 before the run of x, 10,000 in it and 2 after. The logged line
    // must stay below 4,300 and say that bytes were left out.
    std::string big = "{\"text\":\"" + std::string(10000, 'x') + "\"}";
    (void)qm::actions::route("is.dev", big);
    for (const auto& l : log.lines()) {
        if (l.message.rfind("action route:", 0) == 0) {
            EXPECT_LT(l.message.size(), 4300u);
            EXPECT_NE(l.message.find("more bytes not logged"), std::string::npos);
        }
    }
}

TEST(CommandGate, RefusalsComeBeforeParsing) {
    // The gate checks for an empty name, then for the shell prefix, and only then parses the
    // params, so two rows with broken JSON still get the name error. The allowed shell.xattr must
    // match in full, as shell.xattrx is refused. Shell.ls does not match the lowercase prefix, so
    // it passes the gate and the command router rejects it.
    struct Case {
        const char* command;
        const char* params;
        const char* error;
    } cases[] = {
        {"", "not json", "file function's command caller name is empty"},
        {"shell.ls", "{}", "shell command is not allowed"},
        {"shell.", "{}", "shell command is not allowed"},
        {"shell.xattrx", "{}", "shell command is not allowed"},
        {"shell.ls", "not json", "shell command is not allowed"},
        {"Shell.ls", "{}", "Unknown command: Shell.ls"},
        {"log.info", "{}", "Unknown command: log.info"},
        {"is.dev", "{}", "Unknown command: is.dev"},
    };
    for (const auto& c : cases) {
        auto r = qm::command_caller::route(c.command, c.params);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), c.error) << c.command;
    }
    // env.arch passes the name checks, so the broken params are reached. The label says
    // command_params here, where the action router says action_params.
    auto bad = qm::command_caller::route("env.arch", "{");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("Failed to unpack command_params: ", 0), 0u);
}

TEST(CommandGate, XattrAndToolsPassTheGate) {
    // Past the gate, the router decides: a tool missing from the registry is not available.
    auto tool = qm::command_caller::route("tool.exe.exiftool", "{}");
    ASSERT_FALSE(tool.ok());
    EXPECT_EQ(tool.error(), "Tool `tool.exe.exiftool` not available, please install it first.");
    auto xattr = qm::command_caller::route("shell.xattr", "{}");
    // The command may succeed or fail for reasons of its own, so only the gate's refusal is ruled
    // out. Success is mapped to empty text because there is no error to read then.
    EXPECT_NE(xattr.ok() ? std::string() : xattr.error(), "shell command is not allowed");
}
