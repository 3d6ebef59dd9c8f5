#include "shell/end_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

#include "thelib/base/log.hpp"

namespace qm::shell {

namespace {

constexpr const char* kTarget = "project::shell";

// Both only touched on the main thread: GLib runs the signal sources there.
bool g_asked_to_end = false;
void (*g_end)() = nullptr;

gboolean on_signal(gpointer) {
    LOG_INFO(kTarget, "Asked to end");
    g_asked_to_end = true;
    if (g_end) g_end();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_end_signals() {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_signal, nullptr);
}

void on_end_signal(void (*end)()) {
    g_end = end;
    if (!g_asked_to_end) return;
    g_idle_add(
        [](gpointer) -> gboolean {
            g_end();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace qm::shell
