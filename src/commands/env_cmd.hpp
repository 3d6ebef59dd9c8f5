// The "env." commands: what the program knows about where it runs.
#pragma once

#include "commands/command_router.hpp"

namespace qm::env_cmd {

Result<CommandResult> get_platform(const Json& params);
Result<CommandResult> get_arch(const Json& params);
Result<CommandResult> is_debug(const Json& params);
Result<CommandResult> get_app_data_dir(const Json& params);
Result<CommandResult> get_home_dir(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::env_cmd
