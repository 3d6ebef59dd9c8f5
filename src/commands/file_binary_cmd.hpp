// "file.binary.split" and "file.binary.join": numbered chunk files.
#pragma once

#include "commands/command_router.hpp"

namespace qm::file_binary_cmd {

Result<CommandResult> split_file_in_bytes(const Json& params);
Result<CommandResult> join_files_in_bytes(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::file_binary_cmd
