// Starting child processes. Every program the back end runs starts here, so
// that none outlives this process, however it ends (a kill -9 included): the
// child asks the kernel for SIGKILL when its parent ends. Not so a program
// that gains privileges as it starts: the kernel clears that request when it
// runs a set-user-ID or set-group-ID program or one with file capabilities
// (sudo, pkexec), so such a child survives a kill of this process. The
// kernel's parent is the thread that started the child, not the process, and
// worker threads end when idle, so all children are started by one thread that
// lives as long as the process. A child that finds its parent already gone
// exits at once. The children of a child are not touched: they live on as the
// system has it.
//
// The child starts with the default signal dispositions, an empty signal
// mask and only descriptors 0, 1 and 2 open.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::child_process {

struct StartRequest {
    std::string file;               // the program's path, run as it is (no search)
    std::vector<std::string> args;  // its arguments, the first its name (argv[0])
    char* const* envp = nullptr;    // its environment; kept alive by the caller until start() returns
    int stdio[3] = {-1, -1, -1};    // what becomes its descriptors 0, 1 and 2; -1 leaves ours
    bool own_group = false;         // leads a process group of its own, so all it starts can be ended
};

// Starts the program and answers its process id; the caller waits for it
// (wait_for). Fails with the operating system's text when it cannot start
// (missing, not executable, ...) or no thread could be made to start it.
Result<pid_t> start(const StartRequest& request);

// Waits until the child has ended and answers its waitpid status.
Result<int> wait_for(pid_t pid);

}  // namespace qm::child_process
