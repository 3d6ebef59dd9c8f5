// Updater commands of the release server.
#pragma once

#include "commands/command_router.hpp"

namespace qm::updater_cmd {

Result<CommandResult> download_app_windows_installer(const Json& params);

// "updater.update_functions" / "updater.update_i18n": fetch the manifest
// published for this version's content folder, and when it names a newer
// version download its archive, check the archive's minisign signature
// ("<url>.minisig") against the publisher key, unpack it and swap it in for
// the per-version folder. Parameters are ignored.
Result<CommandResult> update_functions(const Json& params);
Result<CommandResult> update_i18n(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::updater_cmd
