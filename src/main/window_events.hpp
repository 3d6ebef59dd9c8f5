// What happens when the window goes away: no direct child process of the
// program (a running "shell." program, an installed tool) is left behind.
#pragma once

namespace qm::window_events {

// Logs "Closing app, kill all child processes...", the process id, and kills
// every direct child with SIGKILL, logging each one.
void on_window_destroyed();

}  // namespace qm::window_events
