#include "main/frontend_commands.hpp"

#include <memory>

#include "app/actions.hpp"
#include "config/caller.hpp"
#include "functions/file/command_caller.hpp"
#include "thelib/log.hpp"
#include "thelib/log_params.hpp"
#include "thelib/task_pool.hpp"

namespace qm::frontend {

namespace {

constexpr const char* kTarget = "project";

}  // namespace

void spawn_call(const char* what, Body body, std::string name, std::string params, Responder respond) {
    TaskPool::shared().spawn([what, body, name = std::move(name), params = std::move(params),
                              respond = std::move(respond)]() mutable {
        Answer answer = fail("");
        try {
            answer = body(name, params);
        } catch (const std::exception& e) {
            answer = fail(std::string("Internal error: ") + e.what());
        } catch (...) {
            answer = fail("Internal error");
        }
        if (!answer) {
            LOG_ERROR(kTarget, "Failed to call {}: {}, params: {}, error: {}", what, name,
                      params_for_log(name, params), answer.error());
        }
        respond(std::move(answer));
    });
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
