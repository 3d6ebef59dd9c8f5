// The page's calls: grants, argument checks and routing.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "main/frontend_commands.hpp"
#include "main/startup.hpp"
#include "shell/updater.hpp"

namespace {

using qm::Json;
using qm::Result;
using qm::shell::Bridge;

// Calls and waits for the one answer (the front-end commands answer from a
// worker thread).
Result<std::string> call(const Bridge& bridge, const std::string& command, const Json& args) {
    // The callback refers to these locals and takes the mutex itself. The lock below is therefore
    // taken only after dispatch returns: a service may reply inside dispatch, on this same thread,
    // and would deadlock if the mutex were already held.
    std::mutex m;
    std::condition_variable cv;
    int answers = 0;
    // Stays in place if the wait times out, so the caller then gets a failed result with this
    // text.
    Result<std::string> result = qm::fail("no answer");
    bridge.dispatch(command, args, [&](Result<std::string> r) {
        std::lock_guard lock(m);
        result = std::move(r);
        ++answers;
        cv.notify_all();
    });
    // If the reply came during dispatch, the count is already 1 and the wait returns at once. The
    // notification may come first without being lost, because the condition looks at the count.
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers > 0; }));
    // Also catches a command that has replied twice by this point.
    EXPECT_EQ(answers, 1);
    return result;
}

Bridge bridge_with_services() {
    Bridge b;
    // Services the shell could offer: only the granted ones may be reached.
    for (const char* c : {"plugin:app|version", "plugin:window|close", "plugin:process|exit",
                          "plugin:clipboard-manager|write_text", "plugin:updater|install"}) {
        // Each service replies with its own name, so a test can tell which one was reached.
        // Capturing the bare pointer is fine because it points to a string literal, which lives as
        // long as the program.
        b.add_service(c, [c](const Json&, qm::shell::Reply r) { r(std::string(c)); });
    }
    return b;
}

// Being registered is not enough: four of the refused commands have a service on this bridge and
// are still turned down. The fifth has none and gets the same message, so the answer does not tell
// whether a service exists.
TEST(Bridge, OnlyGrantedServicesPass) {
    Bridge b = bridge_with_services();
    auto ok = call(b, "plugin:app|version", Json::object());
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, "plugin:app|version");
    for (const char* refused : {"plugin:window|close", "plugin:process|exit", "plugin:clipboard-manager|write_text",
                                "plugin:updater|install", "plugin:webview|create_webview_window"}) {
        auto r = call(b, refused, Json::object());
        ASSERT_FALSE(r.ok()) << refused;
        EXPECT_EQ(r.error(), std::string("Command not allowed: ") + refused);
    }
    // granted but not (yet) registered
    auto missing = call(b, "plugin:dialog|open", Json::object());
    // The opposite case, a grant without a service, is reported in the same words.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Command not allowed: plugin:dialog|open");
}

// Compares the whole set, so a grant that is added fails the test just as one that is removed
// does. A new page command needs its name here as well.
TEST(Bridge, TheGrantsAreThePagesCommands) {
    std::set<std::string> expected = {"plugin:dialog|open",     "plugin:dialog|save",
                                      "plugin:app|version",     "plugin:app|name",
                                      "plugin:process|restart", "plugin:updater|check",
                                      "plugin:updater|download_and_install"};
    EXPECT_EQ(qm::shell::granted_commands(), expected);
}

// Separates three failures: a missing key, a key whose value is not a string, and an unknown
// command. Arguments that are not an object count as lacking every key, so the array is reported
// as missing "action", the first key needed. "test|drop" is unknown here because this bridge has
// no such hook.
TEST(Bridge, FrontEndCommandsNeedStringArguments) {
    Bridge b;
    b.add_front_end_commands(qm::frontend::commands());
    struct Case {
        const char* command;
        Json args;
        const char* error;
    } cases[] = {
        {"config_call", Json{{"scope", "ui"}, {"action", "get_all"}}, "command config_call missing required key params"},
        {"config_call", Json{{"scope", 1}, {"action", "get_all"}, {"params", "{}"}},
         "invalid args `scope` for command `config_call`: expected a string"},
        {"action_call", Json{{"action", "is.dev"}, {"params", Json::object()}},
         "invalid args `params` for command `action_call`: expected a string"},
        {"action_call", Json::array(), "command action_call missing required key action"},
        {"file_function_command_invoke", Json{{"params", "{}"}},
         "command file_function_command_invoke missing required key command"},
        {"no_such_command", Json::object(), "Command no_such_command not found"},
        {"test|drop", Json::object(), "Command test|drop not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = call(b, c.command, c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

// The two entry points accept different commands: "is.dev" works through action_call but is
// unknown to file_function_command_invoke.
TEST(Bridge, RoutesTheFrontEndCommands) {
    qm::startup::connect_routers();  // as the program's start-up does
    Bridge b;
    b.add_front_end_commands(qm::frontend::commands());
    auto action = call(b, "action_call", Json{{"action", "is.dev"}, {"params", "{}"}});
    ASSERT_TRUE(action.ok()) << action.error();
    // The answer is JSON text, so the boolean arrives as the string "false".
    EXPECT_EQ(*action, "false");
    auto gate = call(b, "file_function_command_invoke", Json{{"command", "is.dev"}, {"params", "{}"}});
    ASSERT_FALSE(gate.ok());
    EXPECT_EQ(gate.error(), "Unknown command: is.dev");
}

// The name is not among the grants, yet the call gets through once the hook is added. The hook
// sends its arguments back, which shows that they arrive unchanged.
TEST(Bridge, TestHooksNeedNoGrant) {
    Bridge b;
    b.add_test_hook("test|drop", [](const Json& args, qm::shell::Reply r) { r(qm::to_compact(args)); });
    auto r = call(b, "test|drop", Json{{"paths", Json::array({"/a"})}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, R"({"paths":["/a"]})");
}

TEST(Updater, ConfigurationIsValidated) {
    // Using the key from the settings means the rows with this key differ only in their endpoint,
    // so a refusal there must come from the endpoint.
    const std::string key = qm::self_updater::updater_config_from_settings().pubkey;
    // "untrusted comment: x\n" + a key line whose bytes are not an Ed25519 key
    const std::string short_key = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRUDg1UWhVcFhvd1lDYUJLSVNIc1lHVjJpaURRTFh2elNQZkNtalE2SHdqc0pxNEJtenB3PT0K";
    // the same comment and a key line of 42 bytes that starts with "Xd"
    const std::string wrong_alg = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKV0dRUDg1UWhVcFhvd1lDYUJLSVNIc1lHVjJpaURRTFh2elNQZkNtalE2SHdqc0pxNEJtenB3d3YK";
    struct Case {
        std::string endpoint;
        std::string key;
        bool ok;
    } cases[] = {
        {"https://releases.example.org/latest/app.json", key, true},
        {"https://127.0.0.1:8443/latest/app.json", key, true},
        {"http://releases.example.org/latest/app.json", key, false},
        {"ftp://releases.example.org/latest/app.json", key, false},
        {"https:///latest/app.json", key, false},
        {"releases.example.org/latest/app.json", key, false},
        {"https://releases.example.org/latest/app.json", "", false},
        {"https://releases.example.org/latest/app.json", "not base64!", false},
        {"https://releases.example.org/latest/app.json", key.substr(0, 148), false},
        {"https://releases.example.org/latest/app.json", short_key, false},
        {"https://releases.example.org/latest/app.json", wrong_alg, false},
    };
    // Endpoints need https and a host; an IP address with a port is accepted. Among the keys, the
    // one cut to 148 characters is still a whole number of Base64 groups (37 of 4), so its length
    // alone does not make it bad Base64: it has lost the end of its content.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.key);
        // A new bridge for each row keeps one registration from affecting the next.
        Bridge b;
        auto status = qm::shell::register_updater(b, {c.endpoint, c.key, {}});
        EXPECT_EQ(status.ok(), c.ok) << (status.ok() ? "" : status.error());
    }
}

// Shows that the refusal comes from the order of calls and not from the configuration: registering
// succeeds, but installing on a bridge where no check was made fails with a fixed message. The
// length of 152 is also what makes the 148-character key in the test above a shortened one.
TEST(Updater, DefaultsAreValidAndInstallingNeedsACheck) {
    auto config = qm::self_updater::updater_config_from_settings();
    EXPECT_EQ(config.pubkey.size(), 152u);
    Bridge b;
    ASSERT_TRUE(qm::shell::register_updater(b, config).ok());
    auto r = call(b, "plugin:updater|download_and_install", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No update to install: check for updates first");
}

}  // namespace
