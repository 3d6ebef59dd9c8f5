// The worker pool of the asynchronous front-end commands. A task that blocks
// for a long time (a program, a download) never delays the others: when no
// worker is idle a new one is started, and idle workers end after a while.
#pragma once

#include <functional>

namespace qm {

class TaskPool {
public:
    static TaskPool& shared();
    // Runs the task on a worker thread; never waits for it. An exception that
    // escapes the task is caught and dropped (callers answer inside the task).
    void spawn(std::function<void()> task);
};

}  // namespace qm
