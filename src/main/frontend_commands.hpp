// The three commands through which the page reaches the back end.
#pragma once

#include <functional>
#include <string>

#include "shell/bridge.hpp"
#include "thelib/base/result.hpp"

namespace qm::frontend {

// The answer of one call: the answer text (itself compact JSON) or the
// CallError message.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

// Runs synchronously on the calling (main) thread.
Answer config_call(const std::string& scope, const std::string& action, const std::string& params);

// Each runs as a task on the worker pool and answers through `respond`
// exactly once, whatever happens inside the task.
void action_call(std::string action, std::string params, Responder respond);
void file_function_command_invoke(std::string command, std::string params, Responder respond);

// The three, as the window's bridge takes them.
inline shell::FrontEndCommands commands() { return {config_call, action_call, file_function_command_invoke}; }

// Whether a call waits for a program or a download: such calls run on a pool
// of their own (TaskPool::blocking), so they never hold up the others.
bool waits_for_program_or_download(const std::string& name);

// The task behind both: runs `body` on the worker pool, logs a failure as
// "Failed to call <what>: <name>, params: .., error: ..", and answers once;
// an exception escaping the body becomes a failure answer, and a task that
// no worker could be started for is answered at once with that failure.
// The body is given the parameters' text to keep or give up.
using Body = std::function<Answer(const std::string& name, std::string params)>;
void spawn_call(const char* what, Body body, std::string name, std::string params, Responder respond);

}  // namespace qm::frontend
