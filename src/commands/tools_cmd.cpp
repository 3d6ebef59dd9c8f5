/*
 * Answers questions about the registered tools from a copy of the tool function map, which both
 * registered handlers fetch anew for each call. A separate function stands in for running a model
 * tool: it inspects the arguments and starts no process.
 */
#include "commands/tools_cmd.hpp"

#include <algorithm>

#include "commands/utils.hpp"
#include "functions/tool/read.hpp"

namespace qm::tools_cmd {

// Tools of other types appear in `items` but in neither name list. The lists are sorted here, so
// their order does not depend on how the map iterates.
Result<CommandResult> get_tools(const Json&) {
    QM_TRY(functions::ToolFunctionMap tools, functions::copy_tool_functions());
    Json items = Json::object();
    std::vector<std::string> exe_names, model_names;
    for (const auto& [id, tool] : tools) {
        items[id] = tool.to_json();
        if (tool.func_type == "tool.exe") exe_names.push_back(id);
        else if (tool.func_type == "tool.model") model_names.push_back(id);
    }
    std::sort(exe_names.begin(), exe_names.end());
    std::sort(model_names.begin(), model_names.end());
    return CommandResult::with_content(Json{{"exe_names", exe_names}, {"items", std::move(items)}, {"model_names", model_names}});
}

// "tool_name" is tried before "name". An unknown tool is a successful Result whose status is
// "error", while a missing or invalid parameter fails the Result itself.
Result<CommandResult> get_tool_bin_path(const Json& params) {
    QM_TRY(std::string id, get_string_val_from_params({"tool_name", "name"}, params));
    QM_TRY(functions::ToolFunctionMap tools, functions::copy_tool_functions());
    CommandResult result;
    if (auto it = tools.find(id); it != tools.end()) {
        result.content = it->second.bin_path;
    } else {
        result.status = "error";
        result.message = "Tool `" + id + "` not found.";
    }
    return result;
}

Result<CommandResult> model_tool_mock_command_execution(const std::string&, const Json& params) {
    CommandResult result;
    const Json* args = param(params, "arguments");
    if (!args || !args->is_array() || args->empty()) {
        result.status = "error";
        result.message = "No arguments provided.";
        return result;
    }
    const Json& first = args->front();
    // Just the first argument counts. Other arguments leave the result as it was
    // default-constructed, without an error.
    if (first.is_string() && (first == "--version" || first == "-v")) result.content = "is_exists";
    return result;
}

void register_commands(command_router::HandlerTable& table) {
    table["tool_data.get_all_tools"] = get_tools;
    table["tool_data.get_bin_path"] = get_tool_bin_path;
}

}  // namespace qm::tools_cmd
