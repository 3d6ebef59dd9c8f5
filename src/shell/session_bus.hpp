// The session bus connection, made once at start on a thread of its own and
// kept for the program's life. GTK, WebKit and the application object each
// ask for the session bus while the window is made; holding the one shared
// connection from the start lets them all use it, where each would otherwise
// connect anew (without a bus address in the environment, every connection
// starts a helper program to find the bus: tens of milliseconds each, on the
// way to the first drawing).
#pragma once

namespace qm::shell {

void begin_session_bus();

}  // namespace qm::shell
