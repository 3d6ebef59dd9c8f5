// Tool commands: the tool registry's data for the page, and model tools.
#pragma once

#include <string>

#include "commands/command_router.hpp"

namespace qm::tools_cmd {

// "tool_data.get_all_tools": {exe_names, items, model_names}.
Result<CommandResult> get_tools(const Json& params);
// "tool_data.get_bin_path": the `bin_path` of the tool named by "tool_name" or "name".
Result<CommandResult> get_tool_bin_path(const Json& params);

// What a "tool.model." command answers: the model is not run, only found.
Result<CommandResult> model_tool_mock_command_execution(const std::string& bin_path, const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::tools_cmd
