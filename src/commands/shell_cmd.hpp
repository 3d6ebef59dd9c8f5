// Running programs for "shell." commands and installed tools.
#pragma once

#include <string>

#include "commands/structures.hpp"
#include "thelib/json.hpp"
#include "thelib/result.hpp"

namespace qm::shell_cmd {

Result<CommandResult> execute(const std::string& program, const Json& params);

}  // namespace qm::shell_cmd
