// "files.clear": removing files for good whose name or path matches a pattern.
#pragma once

#include "commands/command_router.hpp"

namespace qm::files_cmd {

Result<CommandResult> clear_files(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::files_cmd
