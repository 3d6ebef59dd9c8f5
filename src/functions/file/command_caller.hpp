// The command gate for the scripts of file functions: router commands only,
// and no program but "shell.xattr" and the "tool.exe." tools, each found in
// the system's program folders only when named without a folder.
#pragma once

#include <functional>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

namespace qm::command_caller {

// The command router, its answer as JSON: handed in once at start-up
// (startup::connect_routers) before the first call.
using Router = std::function<Result<Json>(const std::string& command, const Json& params, shell::ProgramSearch search)>;
void set_router(Router router);

// `params` is given up once read: a large text is not held twice.
Result<std::string> route(const std::string& command, std::string params);

}  // namespace qm::command_caller
