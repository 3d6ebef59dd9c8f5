// Gathers the handlers of every command area into the router's table.
#pragma once

#include "commands/command_router.hpp"

namespace qm::command_router {

void register_all_commands(HandlerTable& table);

}  // namespace qm::command_router
