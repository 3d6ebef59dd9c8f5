/*
 * Ends the program's direct child processes once the window is gone. A snapshot of /proc gives the
 * processes with their parent and name, and those whose parent is this process get SIGKILL. The
 * table is built before the first kill; if /proc cannot be opened it is empty and nothing is
 * killed.
 */
#include "main/window_events.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"

namespace qm::window_events {

namespace {

// Start-up and the window shell log under the program's root target.
constexpr const char* kTarget = "project";

struct ProcessEntry {
    pid_t pid;
    std::optional<pid_t> parent;
    std::string name;
};

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may itself hold
// blanks and parentheses, so it ends at the last ")".
std::optional<ProcessEntry> read_process(pid_t pid) {
    auto read = read_whole_file("/proc/" + std::to_string(pid) + "/stat", kSmallTextFile);
    // A process may end between the listing and this read; it is then left out.
    if (!read || read->empty()) return std::nullopt;
    std::string stat = read->substr(0, read->find('\n'));
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessEntry entry{pid, std::nullopt, stat.substr(open + 1, close - open - 1)};
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    // For "42 (a (b)) S 7" the name is "a (b)" and the parent 7; if this parse fails, parent stays
    // empty.
    if (rest >> state >> parent) entry.parent = static_cast<pid_t>(parent);
    return entry;
}

std::vector<ProcessEntry> snapshot() {
    std::vector<ProcessEntry> table;
    DIR* dir = ::opendir("/proc");
    if (!dir) return table;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only a name that is a whole positive number passes: "42" does, "self" and "42x" do not.
        if (end == e->d_name || *end != '\0' || pid <= 0) continue;
        if (auto entry = read_process(static_cast<pid_t>(pid))) table.push_back(std::move(*entry));
    }
    ::closedir(dir);
    return table;
}

}  // namespace

void on_window_destroyed() {
    LOG_INFO(kTarget, "Closing app, kill all child processes...");
    const pid_t self = ::getpid();
    LOG_INFO(kTarget, "Current process id: {}", self);
    for (const auto& p : snapshot()) {
        // An empty parent never equals self, so a process whose parent could not be read is left
        // alone.
        if (p.parent != self) continue;
        (void)::kill(p.pid, SIGKILL);  // one already gone is simply passed over
        LOG_INFO(kTarget, "Killed child process: {}, {}", p.pid, p.name);
    }
}

}  // namespace qm::window_events
