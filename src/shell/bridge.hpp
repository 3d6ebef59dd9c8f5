// The page's calls into the program: the three front-end commands and the
// granted shell services. Threading is the caller's: `Reply` may be called on
// any thread, and the window layer carries it to the main thread.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::shell {

// Answer text (compact JSON) or the error text.
using Reply = std::function<void(Result<std::string>)>;
using Service = std::function<void(const Json& args, Reply reply)>;

// The shell commands the window's page may call.
const std::set<std::string>& granted_commands();

class Bridge {
public:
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
    std::map<std::string, Service> services_;
    std::map<std::string, Service> test_hooks_;
};

// "Command not allowed: plugin:window|close" for a service that is not granted.
std::string refused_text(const std::string& command);

}  // namespace qm::shell
