#include "shell/session_bus.hpp"

#include <gio/gio.h>

namespace qm::shell {

void begin_session_bus() {
    GThread* thread = g_thread_try_new(
        "session-bus",
        [](gpointer) -> gpointer {
            // Kept, never released: the shared connection lives as long as a reference to it does.
            // No bus (none running, none to start) is no error: each user then does without.
            static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            (void)bus;
            return nullptr;
        },
        nullptr, nullptr);
    if (thread) g_thread_unref(thread);
}

}  // namespace qm::shell
