// "file.exif.get": EXIF fields read straight from an image file (the one
// served is DateTimeOriginal).
#pragma once

#include "commands/command_router.hpp"

namespace qm::exif_cmd {

Result<CommandResult> get_tags(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::exif_cmd
