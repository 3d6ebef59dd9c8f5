/*
 * Answers commands about the platform, architecture, debug state and standard folders. The
 * handlers ignore their parameters; the two folder handlers pass their lookup through path_answer,
 * which turns a path or its error into a command result.
 */
#include "commands/env_cmd.hpp"

#include <filesystem>

#include "app/resource.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/process/sys.hpp"

namespace qm::env_cmd {

namespace {

Result<CommandResult> path_answer(const Result<std::filesystem::path>& dir) {
    if (!dir) return fail(dir.error());
    // Linux file names may hold bytes that are not UTF-8, but JSON text cannot, so such a path is
    // refused instead of being put into the answer.
    if (!is_valid_utf8(dir->native())) return fail("path contains invalid UTF-8 characters");
    return CommandResult::with_content(dir->native());
}

}  // namespace

Result<CommandResult> get_platform(const Json&) { return CommandResult::with_content(sys::get_platform()); }
Result<CommandResult> get_arch(const Json&) { return CommandResult::with_content(sys::kArch); }
Result<CommandResult> is_debug(const Json&) { return CommandResult::with_content(false); }
Result<CommandResult> get_app_data_dir(const Json&) { return path_answer(resource::get_app_data_dir()); }
Result<CommandResult> get_home_dir(const Json&) { return path_answer(sys::get_home_dir()); }

void register_commands(command_router::HandlerTable& table) {
    table["env.platform"] = get_platform;
    table["env.arch"] = get_arch;
    table["env.is_debug"] = is_debug;
    table["env.app_data_dir"] = get_app_data_dir;
    table["env.home_dir"] = get_home_dir;
}

}  // namespace qm::env_cmd
