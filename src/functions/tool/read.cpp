/*
 * Fills the tool registry from two catalogue categories and answers questions about its tools.
 * Loading takes the lock only after a folder has been read; lookups work on a copy of the map, so
 * no lock is held while a tool is tested. A passed test is written back to the registry under a
 * second lock, and later checks of the same kind return at once.
 */
#include "functions/tool/read.hpp"

#include "functions/common/read.hpp"
#include "functions/loaders.hpp"
#include "functions/tool/availability.hpp"
#include "thelib/process/shell.hpp"

namespace qm::functions {

namespace {
constexpr const char* kTarget = "project::functions::tool::read";
constexpr const char* kLockFailed = "Failed to acquire lock TOOL_FUNCTIONS";

// Gives a reference, so the same choice serves both the early answer from the copy and the write
// into the registry.
bool& available_flag(ToolFunction& tool, shell::ProgramSearch search) {
    return search == shell::ProgramSearch::SystemFolders ? tool.available_in_system_folders : tool.available;
}
}  // namespace

Guarded<ToolFunctionMap>& TOOL_FUNCTIONS() {
    static Guarded<ToolFunctionMap> registry;
    return registry;
}

Result<ToolFunctionMap> copy_tool_functions() {
    auto locked = TOOL_FUNCTIONS().lock_retrying();
    if (!locked) return fail(kLockFailed);
    return **locked;
}

Status load_tool_functions(const std::string& category, const std::string& prefix) {
    LOG_DEBUG(kTarget, "Loading {} tool functions", category);
    QM_TRY(auto accepted, read_category<ToolFunction>(category, prefix, "tool.js", &ToolFunction::create, kTarget));
    {
        auto locked = TOOL_FUNCTIONS().lock_unpoisoned();
        if (!locked) return fail(kPoisonedLock);
        // Nothing is cleared here, so the second category adds to the first; an id present in both
        // keeps the later record.
        for (auto& [id, record] : accepted) (*locked)->insert_or_assign(id, std::move(record));
    }
    LOG_INFO(kTarget, "Loaded {} {} tool functions", accepted.size(), category);
    return {};
}

Status load_tools() {
    {
        // This block ends before loading starts, since load_tool_functions takes the same lock
        // itself.
        auto locked = TOOL_FUNCTIONS().lock_unpoisoned();
        if (!locked) return fail(kPoisonedLock);
        (*locked)->clear();
    }
    QM_CHECK(load_tool_functions("executables", "tool.exe"));
    return load_tool_functions("models", "tool.model");
}

Result<std::string> get_bin_path(const std::string& id) {
    QM_TRY(ToolFunctionMap tools, copy_tool_functions());
    auto it = tools.find(id);
    if (it != tools.end()) return it->second.bin_path;
    std::string message = "Not found tool bin path for: " + id;
    LOG_ERROR(kTarget, "{}", message);
    return fail(message);
}

Result<bool> check_tool_available(const std::string& id, shell::ProgramSearch search) {
    LOG_DEBUG(kTarget, "Checking tool available: {}", id);
    QM_TRY(ToolFunctionMap tools, copy_tool_functions());
    auto it = tools.find(id);
    if (it == tools.end()) {
        LOG_DEBUG(kTarget, "Not found tool: {} in TOOL_FUNCTIONS", id);
        return false;
    }
    ToolFunction& tool = it->second;
    // Only a success is stored, so a tool that failed is tested again on the next call.
    if (available_flag(tool, search)) return true;
    auto bin = get_bin_path(id);
    if (!bin) return false;

    // The test runs without any lock held.
    if (tool.func_type == "tool.exe") {
        if (!shell::exec_command(*bin, tool.bin_version_args, search)) return false;
    } else if (tool.func_type == "tool.model") {
        if (!status_readable(*bin)) return false;
    } else {
        return fail("Unknown tool type: " + tool.func_type);
    }

    auto locked = TOOL_FUNCTIONS().lock_retrying();
    if (!locked) return fail(kLockFailed);
    // `tool` belongs to the copy, so the id is looked up again in the registry; a reload may have
    // dropped it meanwhile.
    if (auto stored = (*locked)->find(id); stored != (*locked)->end()) available_flag(stored->second, search) = true;
    return true;
}

}  // namespace qm::functions
