// Path commands: describing the selection, path parts and forms, free and
// temporary file names, listings, revealing and deleting paths.
#pragma once

#include "commands/command_router.hpp"

namespace qm::path_cmd {

Result<CommandResult> parse_for_task(const Json& params);
Result<CommandResult> is_exists(const Json& params);
Result<CommandResult> split_path(const Json& params);
Result<CommandResult> read_path(const Json& params);
Result<CommandResult> join_path(const Json& params);
Result<CommandResult> make_unused_file_path(const Json& params);
Result<CommandResult> new_temp_file_path(const Json& params);
Result<CommandResult> relative_with_home_dir(const Json& params);
Result<CommandResult> absolute_with_home_dir(const Json& params);
Result<CommandResult> locate_path(const Json& params);
Result<CommandResult> locate_app_data_dir(const Json& params);
Result<CommandResult> dir_list(const Json& params);
Result<CommandResult> delete_path(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::path_cmd
