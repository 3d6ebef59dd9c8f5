#include "commands/registry.hpp"

#include "commands/updater_cmd.hpp"

namespace qm::command_router {

void register_all_commands(HandlerTable& table) {
    updater_cmd::register_commands(table);
}

}  // namespace qm::command_router
