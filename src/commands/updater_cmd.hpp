// Updater commands of the release server.
#pragma once

#include "commands/command_router.hpp"

namespace qm::updater_cmd {

Result<CommandResult> download_app_windows_installer(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::updater_cmd
