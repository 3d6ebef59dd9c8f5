/*
 * Passes commands from file function scripts to the router handed in at start-up, after refusing
 * empty names and shell commands other than the one exception. The parameters arrive as JSON text,
 * are parsed here and go on as JSON; the answer returns as compact text.
 */
#include "functions/file/command_caller.hpp"

#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"

namespace qm::command_caller {

namespace {

constexpr const char* kTarget = "project::functions::file::command_caller";

// Empty until set_router fills it, and calling an empty std::function throws. No lock guards it,
// so it must be set before other threads route commands.
Router& router() {
    static Router given;
    return given;
}

}  // namespace

void set_router(Router given) { router() = std::move(given); }

Result<std::string> route(const std::string& command, std::string params) {
    LOG_DEBUG(kTarget, "file function's command caller route: {}, args: {}", command,
              params_for_log(command, params));
    if (command.empty()) return fail("file function's command caller name is empty");
    // rfind with position 0 tests the prefix only; the exception needs the exact name, so
    // "shell.xattr2" is refused.
    if (command.rfind("shell.", 0) == 0 && command != "shell.xattr") return fail("shell command is not allowed");
    auto parsed = parse_json(params);
    if (!parsed) return fail("Failed to unpack command_params: " + parsed.error());
    // Taken before params is emptied, because the error log below still needs it.
    const std::string logged = params_for_log(command, params);
    // Swapping with a temporary frees the buffer, where clear() may keep its capacity.
    std::string().swap(params);
    // A script must not reach a program that a user-writable folder on PATH
    // holds (one it may have copied there itself).
    auto routed = router()(command, *parsed, shell::ProgramSearch::SystemFolders);
    if (!routed) {
        LOG_ERROR(kTarget, "Failed do file function's command caller: {}, args: {}, error: {}", command, logged,
                  routed.error());
        return std::move(routed).take_error();
    }
    return to_compact(*routed);
}

}  // namespace qm::command_caller
