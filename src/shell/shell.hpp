// Our window shell on WebKitGTK: the application, the window "main" showing
// the embedded front end, the page's bridge and the shell services.
#pragma once

#include <functional>
#include <string>

#include "shell/bridge.hpp"
#include "thelib/base/result.hpp"

namespace qm::shell {

inline constexpr const char* kShellName = "WebKitGTK";
inline constexpr const char* kProductName = "Quillmarsh";
inline constexpr const char* kApplicationId = "app.quillmarsh.Quillmarsh";

struct ShellOptions {
    // Automation mode: WebKit automation allowed; a WebDriver session
    // drives the window's own view.
    bool automation = false;
    // Called on the main thread once the window has been destroyed.
    std::function<void()> on_window_destroyed;
    // The set-up hook: runs once on the main thread after the window exists.
    // A failure stops the program.
    std::function<Status(Bridge&)> setup;
};

// WebKitGTK's run-time version, "2.50.6".
std::string webkit_version();

// Runs the application until its window is gone; answers the exit status.
// `argv` is kept for a restart.
int run(int argc, char** argv, ShellOptions options);

// The script injected at document start into the page's own world that
// gives the page `window.__QUILLMARSH__`.
std::string bridge_script(bool test_hooks);

// The 32 x 32 window icon as RGBA pixels.
const unsigned char* window_icon_rgba();

}  // namespace qm::shell
