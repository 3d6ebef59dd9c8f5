/*
 * Carries the page's calls to the routers. Settings calls run at once on the caller's thread;
 * action and command calls go through spawn_call, which picks a pool by the call's name, runs the
 * router there and hands the answer to the responder. Exceptions are turned into failure answers
 * on the way.
 */
#include "main/frontend_commands.hpp"

#include <memory>

#include "app/actions.hpp"
#include "config/caller.hpp"
#include "functions/file/command_caller.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"
#include "thelib/base/task_pool.hpp"

namespace qm::frontend {

namespace {

constexpr const char* kTarget = "project";

// compare stops at the end of s, so a name shorter than the prefix simply does not match.
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

bool waits_for_program_or_download(const std::string& name) {
    return starts_with(name, "shell.") || starts_with(name, "tool.exe.") || starts_with(name, "updater.") ||
           name == "http.download_file" || name == "url.open" || name == "file.info.metadata";
}

void spawn_call(const char* what, Body body, std::string name, std::string params, Responder respond) {
    TaskPool& pool = waits_for_program_or_download(name) ? TaskPool::blocking() : TaskPool::shared();
    // Shared because both the task and the branch for a failed spawn need it; only one of them
    // calls it.
    auto responder = std::make_shared<Responder>(std::move(respond));
    Status queued = pool.spawn([what, body, name, params = std::move(params), respond = responder]() mutable {
        // Taken before body receives params by move, as the failure line below still needs their
        // text.
        const std::string logged = params_for_log(name, params);
        // Answer needs a starting value; each path through the try block replaces it.
        Answer answer = fail("");
        try {
            answer = body(name, std::move(params));
        } catch (const std::exception& e) {
            answer = fail(std::string("Internal error: ") + e.what());
        } catch (...) {
            answer = fail("Internal error");
        }
        if (!answer) {
            LOG_ERROR(kTarget, "Failed to call {}: {}, params: {}, error: {}", what, name, logged, answer.error());
        }
        (*respond)(std::move(answer));
    });
    if (!queued) {
        LOG_ERROR(kTarget, "Failed to call {}: {}, error: {}", what, name, queued.error());
        (*responder)(std::move(queued).take_error());
    }
}

Answer config_call(const std::string& scope, const std::string& action, const std::string& params) {
    try {
        return caller::route(scope, action, params);
    } catch (const std::exception& e) {
        return fail(std::string("Internal error: ") + e.what());
    }
}

void action_call(std::string action, std::string params, Responder respond) {
    spawn_call("action", actions::route, std::move(action), std::move(params), std::move(respond));
}

void file_function_command_invoke(std::string command, std::string params, Responder respond) {
    spawn_call("command", command_caller::route, std::move(command), std::move(params), std::move(respond));
}

}  // namespace qm::frontend
