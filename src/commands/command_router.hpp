// The command router: every dotted router command name, and the "shell.",
// "tool.exe." and "tool.model." prefixes, mapped to its handler.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "commands/structures.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

namespace qm::command_router {

// Every handler: params (any JSON value) -> a result or an error text.
using Handler = std::function<Result<CommandResult>(const Json& params)>;
using HandlerTable = std::map<std::string, Handler, std::less<>>;

// Runs inline in the calling task. Fails with "Unknown command: " + command
// when no rule and no table entry matches. `search` says where the programs of
// "shell." and "tool.exe." commands named without a folder are looked for.
Result<CommandResult> route(const std::string& command, const Json& params,
                            shell::ProgramSearch search = shell::ProgramSearch::UserPath);

// The table, built once on first use from every command area.
const HandlerTable& handler_table();

}  // namespace qm::command_router
