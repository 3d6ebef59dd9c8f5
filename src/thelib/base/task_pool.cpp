#include "thelib/base/task_pool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "thelib/base/debug_text.hpp"

namespace qm {

namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(30);

}  // namespace

struct TaskPool::State {
    explicit State(size_t bound) : max_threads(bound == 0 ? 1 : bound) {}
    const size_t max_threads;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    size_t idle = 0;
    size_t threads = 0;
};

void TaskPool::work(std::shared_ptr<State> s) {
    std::unique_lock<std::mutex> lk(s->mutex);
    for (;;) {
        ++s->idle;
        bool got = s->ready.wait_for(lk, kIdleLifetime, [&] { return !s->queue.empty(); });
        --s->idle;
        if (!got) {
            --s->threads;
            return;
        }
        auto task = std::move(s->queue.front());
        s->queue.pop_front();
        lk.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;  // what it holds goes before the next wait
        lk.lock();
    }
}

TaskPool::TaskPool(size_t max_threads) : state_(std::make_shared<State>(max_threads)) {}

TaskPool::~TaskPool() = default;

TaskPool& TaskPool::shared() {
    // Never destroyed: detached workers may still use it at process exit.
    static TaskPool* pool = new TaskPool(std::max<size_t>(16, 2 * std::thread::hardware_concurrency()));
    return *pool;
}

TaskPool& TaskPool::blocking() {
    static TaskPool* pool = new TaskPool(64);
    return *pool;
}

Status TaskPool::spawn(std::function<void()> task) {
    State& s = *state_;
    std::lock_guard<std::mutex> lk(s.mutex);
    s.queue.push_back(std::move(task));
    if (s.idle >= s.queue.size()) {
        s.ready.notify_one();
        return {};
    }
    if (s.threads >= s.max_threads) return {};  // the next free worker takes it
    try {
        std::thread(work, state_).detach();
        ++s.threads;
    } catch (const std::system_error& e) {
        // The system refused a thread (a process limit, no memory): a running
        // worker takes the task in turn, and without one it is refused.
        if (s.threads > 0) return {};
        s.queue.pop_back();
        return fail("Cannot start a worker thread: " + os_error_text(e.code()));
    }
    return {};
}

size_t TaskPool::threads() const {
    std::lock_guard<std::mutex> lk(state_->mutex);
    return state_->threads;
}

}  // namespace qm
