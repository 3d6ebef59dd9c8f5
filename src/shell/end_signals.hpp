// SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C): the program ends as if
// its window were closed, so that no child process is left behind, whenever
// the signal arrives during start-up or later.
#pragma once

namespace qm::shell {

// Catches the three signals from here on. Call it in main before anything
// starts a process or a thread of its own (the login shell, WebKit): GLib
// records a signal at once and hands it to the main loop, so one that comes
// before the window exists waits for it instead of ending the program on
// the spot.
void catch_end_signals();

// What a caught signal does, called on the main thread; set once the window
// and the application exist. A signal caught before then runs it as soon as
// the main loop turns.
void on_end_signal(void (*end)());

}  // namespace qm::shell
