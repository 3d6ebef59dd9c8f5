// The fonts in the user's own font folder, with the names from their name tables.
#pragma once

#include "commands/command_router.hpp"

namespace qm::font_cmd {

Result<CommandResult> list_system_fonts(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::font_cmd
