// "url.open": hands an address (or a path) to the desktop's opener.
#pragma once

#include "commands/command_router.hpp"

namespace qm::url_cmd {

Result<CommandResult> open_url(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::url_cmd
