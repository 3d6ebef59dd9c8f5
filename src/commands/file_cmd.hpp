// The file commands: rename, copy, name and extension, read and write.
#pragma once

#include "commands/command_router.hpp"
#include "commands/structures.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::file_cmd {

Result<CommandResult> rename_file(const Json& params);
Result<CommandResult> copy_file(const Json& params);
Result<CommandResult> get_file_name(const Json& params);
Result<CommandResult> get_file_extension(const Json& params);
Result<CommandResult> read_file(const Json& params);
Result<CommandResult> write_file(const Json& params);

Result<CommandResult> count_files(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::file_cmd
