// The download command.
#pragma once

#include "commands/command_router.hpp"

namespace qm::http_cmd {

Result<CommandResult> download_file(const Json& params);

}  // namespace qm::http_cmd
