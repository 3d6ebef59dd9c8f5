#include "thelib/process/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/process/child_process.hpp"
#include "thelib/process/user_path.hpp"

namespace qm::shell {

namespace {

constexpr const char* kTarget = "project::thelib::shell";

// A pipe whose two ends are closed on exec, so no other child started at the
// same time inherits them; dup2 in the child clears the flag on its copy.
int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return 0;
}

std::string render_args(const std::vector<std::string>& args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += debug_quote(args[i]);
    }
    return out + "]";
}

const char* const kStreamNames[2] = {"standard output", "standard error"};

Error too_much_output(int stream) {
    return fail(fmt::format("The program wrote more than {} MiB to its {} and was ended", kMaxCapturedBytes >> 20,
                            kStreamNames[stream]));
}

// Appends what the pipe holds right now, without waiting for more; false when
// that passes the bound.
Result<bool> read_available(int fd, std::string& sink) {
    int avail = 0;
    if (::ioctl(fd, FIONREAD, &avail) != 0) return fail(os_error_text(errno));
    if (static_cast<size_t>(avail) > kMaxCapturedBytes - sink.size()) return false;
    size_t start = sink.size();
    sink.resize(start + static_cast<size_t>(avail));
    size_t got = 0;
    while (got < static_cast<size_t>(avail)) {
        ssize_t n = ::read(fd, sink.data() + start + got, static_cast<size_t>(avail) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    sink.resize(start + got);
    return true;
}

// Reads both pipes together until each is closed, or, when `exited_fd` (a
// pidfd, -1 when unavailable) reports that the program has ended, takes what
// the pipes still hold and stops: a process the program left running in the
// background may keep the pipes open, and nobody waits for it. Fails when a
// stream passes kMaxCapturedBytes.
Status drain(int out_fd, int err_fd, int exited_fd, std::string& out, std::string& err) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {exited_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    char buf[65536];
    int open_count = 2;
    while (open_count > 0) {
        int r = ::poll(fds, exited_fd >= 0 ? 3 : 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (static_cast<size_t>(n) > kMaxCapturedBytes - sinks[i]->size()) return too_much_output(i);
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0) {
                fds[i].fd = -1;
                --open_count;
            } else if (errno != EINTR && errno != EAGAIN) {
                return fail(os_error_text(errno));
            }
        }
        if (exited_fd >= 0 && fds[2].revents != 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0) continue;
                QM_TRY(bool within, read_available(fds[i].fd, *sinks[i]));
                if (!within) return too_much_output(i);
            }
            return {};
        }
    }
    return {};
}

}  // namespace

std::string decode_output(const std::string& bytes) { return unicode::trim(utf8_lossy(bytes)); }

namespace {
std::vector<std::string>& test_folders() {
    static std::vector<std::string> folders;
    return folders;
}
}  // namespace

void set_system_program_folders_for_tests(std::vector<std::string> folders) { test_folders() = std::move(folders); }

Result<std::string> find_system_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::vector<std::string> folders = test_folders();
    if (folders.empty()) folders.assign(std::begin(kSystemProgramFolders), std::end(kSystemProgramFolders));
    if (!name.empty()) {
        for (const std::string& folder : folders) {
            std::string candidate = folder + "/" + name;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return fail(os_error_text(ENOENT));
}

Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  ProgramSearch search) {
    // The user's PATH may still be being found: this waits for it.
    QM_TRY(std::string file, search == ProgramSearch::SystemFolders
                                 ? find_system_program(program)
                                 : user_path::find_program(program, user_path::path()));
    user_path::ChildEnvironment env;
    UniqueFd out_r, out_w, err_r, err_w;
    if (int e = make_pipe(out_r, out_w)) return fail(os_error_text(e));
    if (int e = make_pipe(err_r, err_w)) return fail(os_error_text(e));

    child_process::StartRequest request{file, {program}, env.envp(), {-1, out_w.get(), err_w.get()}};
    request.args.insert(request.args.end(), args.begin(), args.end());
    QM_TRY(pid_t pid, child_process::start(request));
    out_w.reset();
    err_w.reset();

    // pidfd_open fails only on kernels older than 5.3; then the pipes alone decide.
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ProcessOutput result;
    Status drained = drain(out_r.get(), err_r.get(), exited.get(), result.out, result.err);
    // Not reaped yet, so the number is still this child's.
    if (!drained) ::kill(pid, SIGKILL);
    out_r.reset();
    err_r.reset();
    QM_TRY(int status, child_process::wait_for(pid));
    QM_CHECK(drained);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

Result<std::string> exec_command(const std::string& program, const std::vector<std::string>& args,
                                 ProgramSearch search) {
    LOG_DEBUG(kTarget, "exec command: {}, args: {}", program, render_args(args));
    QM_TRY(ProcessOutput done, run_program(program, args, search));
    if (log::enabled(log::Level::Debug, kTarget)) {
        std::string status = done.signal ? fmt::format("signal: {}", done.signal)
                                         : fmt::format("exit status: {}", done.exit_code);
        LOG_DEBUG(kTarget, "exec command output: Output {{ status: {}, stdout: {}, stderr: {} }}", status,
                  debug_quote(utf8_lossy(done.out)), debug_quote(utf8_lossy(done.err)));
    }
    if (!done.success()) {
        std::string err = decode_output(done.err);
        LOG_ERROR(kTarget, "exec command failed: {}", err);
        return fail(std::move(err));
    }
    std::string out = decode_output(done.out);
    LOG_DEBUG(kTarget, "exec command success: {}", out);
    return out;
}

}  // namespace qm::shell
