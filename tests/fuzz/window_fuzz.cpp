// libFuzzer target: the window's own readers of page and desktop input. The
// first byte picks one: a bridge message as the page posts it ({command,
// args}, read the way the message handler reads it and dispatched to a
// bridge with the shell services' names; the settings command answers
// here too), a dropped URI list, or the
// options of the open and save dialogs with the answer built from them.
#include <cstdint>
#include <string>

#include "main/frontend_commands.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/origin.hpp"

using namespace qm;

static const shell::Bridge& bridge() {
    static const shell::Bridge* b = [] {
        auto* made = new shell::Bridge;
        made->add_front_end_commands(frontend::commands());
        for (const std::string& command : shell::granted_commands()) {
            made->add_service(command, [](const Json& args, shell::Reply reply) { reply(to_compact(args)); });
        }
        return made;
    }();
    return *b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto message = parse_json(text);
            if (!message || !message->is_object() || !message->contains("command") ||
                !message->at("command").is_string()) {
                return 0;
            }
            const std::string command = message->at("command").get<std::string>();
            // These two answer later, from the worker pool: calls_fuzz covers their routers.
            if (command == "action_call" || command == "file_function_command_invoke") return 0;
            Json args = message->value("args", Json::object());
            bool answered = false;
            bridge().dispatch(command, args,
                              [&](Result<std::string>) { answered = true; });
            if (!answered) __builtin_trap();  // every call answers once
            return 0;
        }
        case 1:
            (void)shell::paths_from_uri_list(text);
            (void)shell::is_allowed_navigation(text);
            return 0;
        default: {
            auto args = parse_json(text);
            if (!args) return 0;
            shell::DialogOptions options = shell::parse_dialog_options(data[0] % 4 == 3, *args);
            (void)to_compact(shell::dialog_answer(options, {"/a/b.png", "/c"}));
            (void)to_compact(shell::dialog_answer(options, {}));
            return 0;
        }
    }
}
