// What the program does when its window goes away.
#pragma once

namespace qm::window_events {

// The window has been destroyed: every direct child process of the program
// (programs still running for commands, the web view's helpers) is sent
// SIGKILL. Processes those children started keep running.
void on_window_destroyed();

}  // namespace qm::window_events
