#include "main/login_shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "thelib/base/unique_fd.hpp"
#include "thelib/process/child_process.hpp"
#include "thelib/process/user_path.hpp"

extern char** environ;

namespace qm::login_shell {

namespace {

constexpr const char* kBegin = "__QUILLMARSH_PATH_BEGIN__";
constexpr const char* kEnd = "__QUILLMARSH_PATH_END__";

std::string user_shell() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
        *found->pw_shell) {
        return found->pw_shell;
    }
    const char* env = std::getenv("SHELL");
    return env ? env : "";
}

}  // namespace

std::optional<std::string> read_login_shell_path(std::chrono::milliseconds limit) {
    return read_login_shell_path(user_shell(), limit);
}

std::optional<std::string> read_login_shell_path(const std::string& shell, std::chrono::milliseconds limit) {
    if (shell.empty() || access(shell.c_str(), X_OK) != 0) return std::nullopt;
    UniqueFd out_r, out_w, devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        out_r.reset(out[0]);
        out_w.reset(out[1]);
    }
    std::string script = std::string("printf '%s%s%s' '") + kBegin + "' \"$PATH\" '" + kEnd + "'";
    // In a group of its own, so everything it started can be ended.
    child_process::StartRequest request{shell, {shell, "-l", "-i", "-c", script}, environ,
                                        {devnull.get(), out_w.get(), devnull.get()}, true};
    auto started = child_process::start(request);
    if (!started) return std::nullopt;
    const pid_t pid = *started;
    out_w.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long>(0, left.count()));
    };
    // Read until the end marker, the end of the output or the time limit. A
    // process the shell left running in the background may hold the pipe
    // open, so the marker ends the reading.
    std::string text;
    bool complete = false;
    while (!complete) {
        int wait = left_ms();
        if (wait == 0) break;
        pollfd p{out_r.get(), POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[4096];
        ssize_t n = read(out_r.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > (1u << 20)) break;
        size_t b = text.find(kBegin);
        complete = b != std::string::npos && text.find(kEnd, b) != std::string::npos;
    }
    out_r.reset();
    // The shell gets what is left of the time to exit, waited for on its
    // pidfd (readable once it has ended); past it, it and whatever it
    // started are ended.
    int status = 0;
    pid_t done = 0;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
        int wait = left_ms();
        if (wait == 0) break;
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd >= 0) poll(&p, 1, wait);
        else poll(nullptr, 0, std::min(wait, 10));  // a kernel without pidfds
    }
    if (pidfd >= 0) close(pidfd);
    if (done == 0) {
        kill(-pid, SIGKILL);
        (void)child_process::wait_for(pid);
    }
    if (!complete) return std::nullopt;
    size_t b = text.find(kBegin) + std::char_traits<char>::length(kBegin);
    size_t e = text.find(kEnd, b);
    if (e == b) return std::nullopt;
    return text.substr(b, e - b);
}

void begin_adopting_login_shell_path() {
    user_path::begin_finding([] { return read_login_shell_path(); });
}

}  // namespace qm::login_shell
