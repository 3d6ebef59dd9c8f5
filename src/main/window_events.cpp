#include "main/window_events.hpp"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "thelib/log.hpp"

namespace qm::window_events {

namespace {

constexpr const char* kTarget = "project";

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;
};

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold blanks
// and parentheses, so it ends at the last ")".
std::vector<ProcessEntry> process_table() {
    std::vector<ProcessEntry> table;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string dir = it->path().filename().string();
        if (dir.empty() || dir.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        table.push_back({static_cast<pid_t>(std::stol(dir)), parent, stat.substr(open + 1, close - open - 1)});
    }
    return table;
}

}  // namespace

void on_window_destroyed() {
    LOG_INFO(kTarget, "Closing app, kill all child processes...");
    pid_t self = getpid();
    LOG_INFO(kTarget, "Current process id: {}", self);
    for (const ProcessEntry& p : process_table()) {
        if (p.parent != self) continue;
        kill(p.pid, SIGKILL);
        LOG_INFO(kTarget, "Killed child process: {}, {}", p.pid, p.name);
    }
}

}  // namespace qm::window_events
