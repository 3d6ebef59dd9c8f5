/*
 * Runs tasks on detached threads that share one queue under a single mutex. spawn() queues a task,
 * then wakes a waiting worker or starts a new thread; workers take tasks in order of arrival and
 * run them without the lock.
 */
#include "thelib/task_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qm {

namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(30);

struct PoolState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    size_t idle = 0;
};

PoolState& state() {
    // Never destroyed: detached workers may still use it at process exit.
    static PoolState* s = new PoolState;
    return *s;
}

void worker_loop() {
    PoolState& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    for (;;) {
        ++s.idle;
        bool got = s.ready.wait_for(lk, kIdleLifetime, [&] { return !s.queue.empty(); });
        --s.idle;
        if (!got) return;
        auto task = std::move(s.queue.front());
        s.queue.pop_front();
        lk.unlock();
        try {
            task();
        } catch (...) {
        }
        lk.lock();
    }
}

}  // namespace

TaskPool& TaskPool::shared() {
    static TaskPool pool;
    return pool;
}

void TaskPool::spawn(std::function<void()> task) {
    PoolState& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    s.queue.push_back(std::move(task));
    // A notified worker still counts as idle until it has the lock back, so idle is compared with
    // the whole queue: with one idle worker, a second spawn before it wakes finds 1 < 2 and starts
    // a thread.
    if (s.idle >= s.queue.size()) {
        s.ready.notify_one();
        return;
    }
    lk.unlock();
    std::thread(worker_loop).detach();
}

}  // namespace qm
