// "array.get": one element of a JSON array, negative indexes from the end.
#pragma once

#include "commands/command_router.hpp"

namespace qm::array_cmd {

Result<CommandResult> get_item(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::array_cmd
