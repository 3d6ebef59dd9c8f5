// Tool commands: the tool registry's data for the page, and model tools.
#pragma once

#include <string>

#include "commands/command_router.hpp"

namespace qm::tools_cmd {

// What a "tool.model." command answers: the model is not run, only found.
Result<CommandResult> model_tool_mock_command_execution(const std::string& bin_path, const Json& params);

}  // namespace qm::tools_cmd
