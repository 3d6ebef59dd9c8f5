// The download command ("http.download_file"): one address streamed into a
// file, optionally resuming a partial one.
#pragma once

#include "commands/command_router.hpp"

namespace qm::http_cmd {

Result<CommandResult> download_file(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::http_cmd
