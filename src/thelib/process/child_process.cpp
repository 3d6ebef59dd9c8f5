#include "thelib/process/child_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "thelib/base/debug_text.hpp"

namespace qm::child_process {

namespace {

// One start, made ready before the child exists: the child shares our memory
// until it runs the program (CLONE_VM | CLONE_VFORK) and only makes system
// calls there.
struct Launch {
    const char* file = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const int* stdio = nullptr;
    bool own_group = false;
    pid_t parent = 0;  // the pid of this process, taken before the child is made
    pid_t pid = -1;    // the child, once made
    int error = 0;     // why it could not be made or could not run the program
    bool done = false;
};

[[noreturn]] void give_up(Launch* l) {
    l->error = errno;
    _exit(127);
}

int child_main(void* arg) {
    auto* l = static_cast<Launch*>(arg);
    // Killed when the starting thread ends, which lives as long as this process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(l);
    // The process may have ended before the request took hold: nobody is left
    // to hear of it, and the child must not run on without a parent.
    if (::getppid() != l->parent) _exit(127);
    if (l->own_group && ::setpgid(0, 0) != 0) give_up(l);
    for (int fd = 0; fd < 3; ++fd) {
        int from = l->stdio[fd];
        if (from < 0) continue;
        // dup2 onto itself would keep close-on-exec: clear it instead.
        if ((from == fd ? ::fcntl(fd, F_SETFD, 0) : ::dup2(from, fd)) < 0) give_up(l);
    }
    // Whatever else is open here (a library's descriptor without
    // close-on-exec) is closed in the child: it gets 0, 1 and 2 only.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    // The default dispositions and an empty mask, whatever this process set
    // up for itself (the starting thread blocks every signal).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(l->file, l->argv, l->envp);
    give_up(l);
}

// The thread that starts every child, one at a time; never ends.
class Starter {
public:
    static Starter& get() {
        static Starter* s = new Starter;  // never destroyed: its thread runs until the process ends
        return *s;
    }

    Status start(Launch& launch) {
        std::unique_lock lk(mutex_);
        if (!running_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error& e) {
                return fail("Cannot start a thread to start programs: " + os_error_text(e.code()));
            }
            running_ = true;
        }
        queue_.push_back(&launch);
        changed_.notify_all();
        changed_.wait(lk, [&] { return launch.done; });
        return {};
    }

private:
    static constexpr size_t kChildStack = size_t(64) << 10;

    void run() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        auto stack = std::make_unique<char[]>(kChildStack);
        char* top = stack.get() + kChildStack;  // stacks grow down; new[] aligns to 16
        std::unique_lock lk(mutex_);
        for (;;) {
            changed_.wait(lk, [&] { return !queue_.empty(); });
            Launch* l = queue_.front();
            queue_.pop_front();
            l->parent = ::getpid();
            l->pid = ::clone(child_main, top, CLONE_VM | CLONE_VFORK | SIGCHLD, l);
            // Here the child has run the program or given up.
            if (l->pid < 0) {
                l->error = errno;
            } else if (l->error != 0) {
                while (::waitpid(l->pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            l->done = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Launch*> queue_;
    bool running_ = false;
};

}  // namespace

Result<pid_t> start(const StartRequest& request) {
    std::vector<char*> argv;
    argv.reserve(request.args.size() + 1);
    for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Launch launch;
    launch.file = request.file.c_str();
    launch.argv = argv.data();
    launch.envp = request.envp;
    launch.stdio = request.stdio;
    launch.own_group = request.own_group;
    QM_CHECK(Starter::get().start(launch));
    if (launch.error != 0) return fail(os_error_text(launch.error));
    return launch.pid;
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(os_error_text(errno));
    }
    return status;
}

}  // namespace qm::child_process
