/*
 * Checks that a task pool fills up to its thread bound without passing it, and that command names
 * are sorted into those that wait and those that do not. The first test holds its tasks at a
 * shared gate, so the pool is full before any task finishes, then opens the gate and waits for the
 * count of finished tasks.
 */
#include "thelib/base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "main/frontend_commands.hpp"

namespace {

// A gate the test opens once: tasks wait at it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lk(m);
        // The condition is tested before waiting, so tasks that start after the release pass
        // straight through.
        cv.wait(lk, [&] { return open; });
    }
    void release() {
        std::lock_guard lk(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(TaskPool, NeverMoreThreadsThanItsBoundAndEveryTaskRuns) {
    qm::TaskPool pool(3);
    Gate gate;
    std::atomic<int> running{0}, done{0}, most{0};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.spawn([&] {
            int now = ++running;
            // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
            // once another task has stored a value at least as high.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            gate.wait();
            --running;
            ++done;
        }).ok());
    }
    while (running < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the bound is full
    EXPECT_EQ(pool.threads(), 3u);
    gate.release();
    while (done < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(most.load(), 3);
}

TEST(TaskPool, CallsThatWaitForProgramsOrDownloadsHaveTheirOwnPool) {
    struct Case {
        const char* name;
        bool blocking;
    } cases[] = {
        {"shell.sleep", true},       {"tool.exe.exiftool", true}, {"http.download_file", true},
        {"url.open", true},          {"updater.update_i18n", true}, {"file.info.metadata", true},
        {"is.dev", false},           {"file.copy", false},        {"file.info.basic", false},
        {"tool.model.rmbg", false},  {"xshell.sleep", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::frontend::waits_for_program_or_download(c.name), c.blocking) << c.name;
}
