// Quillmarsh: start-up of the program.
#include <cstring>

#include "main/frontend_commands.hpp"
#include "main/startup.hpp"
#include "main/window_events.hpp"
#include "shell/end_signals.hpp"
#include "shell/renderer.hpp"
#include "shell/script_engine.hpp"
#include "shell/shell.hpp"
#include "shell/updater.hpp"

// Prepares the process, then hands the window shell its options and callbacks and returns what run
// returns.
int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        // Other arguments are passed over here; run still receives the full argv.
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    }
    qm::shell::choose_renderer();  // both before anything of WebKit exists
    qm::shell::tune_script_engine();
    qm::shell::catch_end_signals();  // before the first thread or child process
    // Connects the routers, which has to happen before the setup callback exposes the commands
    // that use them.
    qm::startup::prepare_process({qm::shell::kShellName, qm::shell::webkit_version()});

    qm::shell::ShellOptions options;
    options.automation = automation;
    options.on_window_destroyed = [] { qm::window_events::on_window_destroyed(); };
    options.setup = [](qm::shell::Bridge& bridge) -> qm::Status {
        qm::startup::store_app_version();
        bridge.add_front_end_commands(qm::frontend::commands());
        // The updater's status becomes the result of the whole setup step.
        return qm::shell::register_updater(bridge, qm::self_updater::updater_config_from_settings());
    };
    return qm::shell::run(argc, argv, std::move(options));
}
