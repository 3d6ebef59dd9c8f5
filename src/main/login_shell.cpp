#include "main/login_shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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
    std::string shell = user_shell();
    if (shell.empty() || access(shell.c_str(), X_OK) != 0) return std::nullopt;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::string script = std::string("printf '%s%s%s' '") + kBegin + "' \"$PATH\" '" + kEnd + "'";
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so a time-out ends everything it started
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        execl(shell.c_str(), shell.c_str(), "-l", "-i", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out = r == 0;
            break;
        }
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > (1u << 20)) break;
    }
    close(out[0]);
    if (timed_out) kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return std::nullopt;
    size_t b = text.rfind(kBegin);
    if (b == std::string::npos) return std::nullopt;
    b += std::char_traits<char>::length(kBegin);
    size_t e = text.find(kEnd, b);
    if (e == std::string::npos || e == b) return std::nullopt;
    return text.substr(b, e - b);
}

void adopt_login_shell_path() {
    if (auto path = read_login_shell_path()) setenv("PATH", path->c_str(), 1);
}

}  // namespace qm::login_shell
