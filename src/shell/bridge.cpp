/*
 * Routes a page call by its command name: first to the front-end functions, then to a test hook,
 * then to a granted service. Bad arguments and unknown names become error replies. The handlers
 * are kept in plain members without a lock, so they must be registered before calls can arrive
 * from another thread.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include "thelib/base/log.hpp"

namespace qm::shell {

namespace {

constexpr const char* kTarget = "project::shell::bridge";

// The text under `key`, moved out of args.
Result<std::string> string_arg(const std::string& command, Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key)) {
        return fail(fmt::format("command {} missing required key {}", command, key));
    }
    Json& v = args.at(key);
    if (!v.is_string()) {
        return fail(fmt::format("invalid args `{}` for command `{}`: expected a string", key, command));
    }
    // The type check above must come first, as get_ref throws on a non-string. The member is left
    // moved-from, so a key can be read only once per call.
    return std::move(v.get_ref<std::string&>());
}

}  // namespace

const std::set<std::string>& granted_commands() {
    static const std::set<std::string> kGranted = {
        "plugin:dialog|open",    "plugin:dialog|save",     "plugin:app|version",
        "plugin:app|name",       "plugin:process|restart", "plugin:updater|check",
        "plugin:updater|download_and_install",
    };
    return kGranted;
}

std::string refused_text(const std::string& command) { return "Command not allowed: " + command; }

void Bridge::add_front_end_commands(FrontEndCommands commands) { front_end_ = std::move(commands); }

// Registering a command again replaces its earlier service.
void Bridge::add_service(const std::string& command, Service service) { services_[command] = std::move(service); }

void Bridge::add_test_hook(const std::string& command, Service service) {
    test_hooks_[command] = std::move(service);
}

void Bridge::dispatch(const std::string& command, Json args, Reply reply) const {
    auto two = [&](const char* a, const char* b) -> Result<std::pair<std::string, std::string>> {
        QM_TRY(std::string x, string_arg(command, args, a));
        QM_TRY(std::string y, string_arg(command, args, b));
        return std::pair{std::move(x), std::move(y)};
    };
    if (front_end_ && command == "config_call") {
        auto ab = two("scope", "action");
        if (!ab) return reply(std::move(ab).take_error());
        auto params = string_arg(command, args, "params");
        if (!params) return reply(std::move(params).take_error());
        return reply(front_end_->config_call(ab->first, ab->second, *params));
    }
    if (front_end_ && (command == "action_call" || command == "file_function_command_invoke")) {
        bool is_action = command == "action_call";
        auto ab = two(is_action ? "action" : "command", "params");
        if (!ab) return reply(std::move(ab).take_error());
        // Both commands take two strings and answer later, so they differ only in the first key
        // and the function chosen. `reply` is moved into the call and must not be used here
        // afterwards.
        const auto& call = is_action ? front_end_->action_call : front_end_->file_function_command_invoke;
        return call(std::move(ab->first), std::move(ab->second), std::move(reply));
    }
    // Hooks are found before the grant check, so a hook takes the place of a service with the same
    // name.
    if (auto hook = test_hooks_.find(command); hook != test_hooks_.end()) return hook->second(args, reply);
    if (command.rfind("plugin:", 0) == 0) {
        auto service = services_.find(command);
        // A granted command that has no registered service gets the same refusal as one that is
        // not granted.
        if (!granted_commands().contains(command) || service == services_.end()) {
            LOG_WARN(kTarget, "Refused shell command {}", command);
            return reply(fail(refused_text(command)));
        }
        return service->second(args, reply);
    }
    reply(fail(fmt::format("Command {} not found", command)));
}

}  // namespace qm::shell
