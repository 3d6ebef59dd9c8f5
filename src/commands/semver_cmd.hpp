// "semver.compare": version comparison for plug-in scripts.
#pragma once

#include "commands/command_router.hpp"

namespace qm::semver_cmd {

Result<CommandResult> compare(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::semver_cmd
