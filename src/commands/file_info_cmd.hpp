// What a file or folder is: "file.info.basic" (the file system's facts) and
// "file.info.metadata" (extended attributes and the metadata tool's reading).
#pragma once

#include "commands/command_router.hpp"

namespace qm::file_info_cmd {

Result<CommandResult> get_basic_info(const Json& params);
Result<CommandResult> get_metadata_info(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::file_info_cmd
