// The action router behind action_call: six built-in actions, every other
// name goes to the command router ("shell." programs included).
#pragma once

#include <functional>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

namespace qm::actions {

// What the router reaches in the layers above it, handed in once at start-up
// (startup::connect_routers) before the first call: the command router, its
// answer as JSON, and the two catalogue loaders.
struct Routes {
    std::function<Result<Json>(const std::string& command, const Json& params, shell::ProgramSearch search)> command;
    std::function<Status()> load_tools;
    std::function<Status()> load_functions;
};
void set_routes(Routes routes);

Result<std::string> route(const std::string& action, const std::string& params);

}  // namespace qm::actions
