// The worker pools of the asynchronous front-end commands. Each pool starts
// a worker when a task comes and none is idle, up to its bound of threads;
// past the bound tasks wait in order for a worker. Idle workers end after a
// while. Calls that block for long (a program, a download) go to a pool of
// their own, so however many of them run, other calls still find a worker.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "thelib/base/result.hpp"

namespace qm {

class TaskPool {
public:
    // A pool of at most `max_threads` workers; never destroyed while tasks run.
    explicit TaskPool(size_t max_threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The pool of every call that is not a program or a download.
    static TaskPool& shared();
    // The pool of calls that wait for a program or a download.
    static TaskPool& blocking();

    // Queues the task; never waits for it. Fails ("Cannot start a worker
    // thread: ...") only when no worker could be started and none runs to
    // take it; the task is then dropped unrun. An exception that escapes the
    // task is caught and dropped (callers answer inside the task).
    Status spawn(std::function<void()> task);

    // Workers now running (busy or idle).
    size_t threads() const;

private:
    struct State;
    // A worker's life; holds the state, so a pool may go before its workers.
    static void work(std::shared_ptr<State> s);
    std::shared_ptr<State> state_;
};

}  // namespace qm
