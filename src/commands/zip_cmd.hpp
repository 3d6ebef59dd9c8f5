// Unpacking ZIP archives into a folder.
#pragma once

#include "commands/command_router.hpp"

namespace qm::zip_cmd {

// {input_file | input_path, output_dir}: every entry unpacked below output_dir.
Result<CommandResult> unzip_file(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::zip_cmd
