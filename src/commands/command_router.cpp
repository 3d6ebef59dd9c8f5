/*
 * Chooses a handler by the command's name. The prefixes are tested first and the table is searched
 * last, so a table entry under one of the prefixes would never be reached. Program and tool
 * commands also get the search setting; table handlers receive the parameters alone.
 */
#include "commands/command_router.hpp"

#include "commands/registry.hpp"
#include "commands/shell_cmd.hpp"
#include "commands/tools_cmd.hpp"
#include "commands/utils.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"

namespace qm::command_router {

namespace {

constexpr const char* kTarget = "project::commands::command_router";

// A string shorter than the prefix compares unequal, so no length test is needed.
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string remove_all(std::string s, std::string_view what) {
    for (size_t pos; (pos = s.find(what)) != std::string::npos;) s.erase(pos, what.size());
    return s;
}

Result<CommandResult> run_tool(const std::string& id, const Json& params, shell::ProgramSearch search) {
    // A tool that cannot be resolved ends the call here, before either kind of execution starts.
    QM_TRY(std::string bin, require_tool(id, {.log_target = kTarget, .log_short = true, .search = search}));
    if (starts_with(id, "tool.exe.")) return shell_cmd::execute(bin, params, search);
    return tools_cmd::model_tool_mock_command_execution(bin, params);
}

}  // namespace

const HandlerTable& handler_table() {
    // A function-local static is initialised once even when threads arrive together, and being
    // const it is read without a lock.
    static const HandlerTable table = [] {
        HandlerTable t;
        register_all_commands(t);
        return t;
    }();
    return table;
}

Result<CommandResult> route(const std::string& command, const Json& params, shell::ProgramSearch search) {
    // Skips the redacting and rendering when debug lines for this target are filtered out.
    if (log::enabled(log::Level::Debug, kTarget)) {
        LOG_DEBUG(kTarget, "route - command: {}, params: {}", command,
                  clip_for_log(debug_render(redact_params(command, params))));
    }
    // A program's name comes from the command's name.
    QM_CHECK(check_no_nul(command, "command"));
    if (starts_with(command, "shell.")) return shell_cmd::execute(remove_all(command, "shell."), params, search);
    if (starts_with(command, "tool.exe.") || starts_with(command, "tool.model.")) return run_tool(command, params, search);
    const auto& table = handler_table();
    auto it = table.find(command);
    if (it == table.end()) return fail("Unknown command: " + command);
    return it->second(params);
}

}  // namespace qm::command_router
