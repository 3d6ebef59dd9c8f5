// The page's calls into the program: the three front-end commands and the
// granted shell services. Threading is the caller's: `Reply` may be called on
// any thread, and the window layer carries it to the main thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::shell {

// Answer text (compact JSON) or the error text.
using Reply = std::function<void(Result<std::string>)>;
using Service = std::function<void(const Json& args, Reply reply)>;

// The three front-end commands, which the program hands in (main/frontend_commands):
// "config_call" answers at once, the other two through `reply`, later.
struct FrontEndCommands {
    std::function<Result<std::string>(const std::string& scope, const std::string& action, const std::string& params)>
        config_call;
    std::function<void(std::string action, std::string params, Reply reply)> action_call;
    std::function<void(std::string command, std::string params, Reply reply)> file_function_command_invoke;
};

// The shell commands the window's page may call.
const std::set<std::string>& granted_commands();

class Bridge {
public:
    // Until they are added, the three are answered as unknown commands.
    void add_front_end_commands(FrontEndCommands commands);
    // Shell service "plugin:<service>|<command>"; it is callable only when
    // granted.
    void add_service(const std::string& command, Service service);
    // A command of the test hooks (no grant needed; only registered in
    // automation mode when the environment asks for it).
    void add_test_hook(const std::string& command, Service service);

    // One call from the page; `reply` is called exactly once. The texts of
    // the three front-end commands are moved out of `args`, not copied.
    void dispatch(const std::string& command, Json args, Reply reply) const;

private:
    std::optional<FrontEndCommands> front_end_;
    std::map<std::string, Service> services_;
    std::map<std::string, Service> test_hooks_;
};

// "Command not allowed: plugin:window|close" for a service that is not granted.
std::string refused_text(const std::string& command);

}  // namespace qm::shell
