/*
 * Passes log lines through one process-wide pair of filter and sink. Readers copy the shared_ptr
 * under a shared lock and call the pair after releasing it, so install and uninstall can swap it
 * during a write; the old pair lives until its last user is done.
 */
#include "thelib/base/log.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qm::log {

namespace {

struct Installed {
    Sink sink;
    std::function<bool(Level, std::string_view)> filter;
};

std::shared_mutex& mutex() {
    static std::shared_mutex m;
    return m;
}
std::shared_ptr<Installed>& current() {
    static std::shared_ptr<Installed> p;
    return p;
}

std::shared_ptr<Installed> snapshot() {
    std::shared_lock lk(mutex());
    return current();
}

}  // namespace

void install(Sink sink, std::function<bool(Level, std::string_view)> filter) {
    auto p = std::make_shared<Installed>(Installed{std::move(sink), std::move(filter)});
    std::unique_lock lk(mutex());
    current() = std::move(p);
}

void uninstall() {
    std::unique_lock lk(mutex());
    current().reset();
}

bool enabled(Level level, std::string_view target) {
    auto p = snapshot();
    return p && p->filter(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto p = snapshot();
    // The filter is asked again because write can be called without enabled, and the pair may have
    // changed in between.
    if (p && p->filter(level, target)) p->sink(level, target, message);
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        default: return "OFF";
    }
}

}  // namespace qm::log
