/*
 * Checks how calls handed to spawn_call are answered, with small lambdas standing as the called
 * bodies. A helper turns the callback into a blocking result, and the first test runs a throwing,
 * a failing and a succeeding body through it. The second parks many bodies on one gate and uses
 * the same helper to see that another call still gets through.
 */
#include <future>

#include "main/frontend_commands.hpp"
#include "test_support.hpp"

namespace {

qm::frontend::Answer call_and_wait(qm::frontend::Body body) {
    std::promise<qm::frontend::Answer> done;
    auto fut = done.get_future();
    qm::frontend::spawn_call("action", std::move(body), "x.y", "{}",
                             [&done](qm::frontend::Answer a) { done.set_value(std::move(a)); });
    // A missed deadline only records a failure; get() then goes on waiting, which keeps done alive
    // for the callback that refers to it.
    EXPECT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return fut.get();
}

}  // namespace

TEST(WorkerTask, EveryOutcomeAnswersOnce) {
    qmtest::LogCapture log;
    auto thrown = call_and_wait([](const std::string&, const std::string&) -> qm::frontend::Answer {
        throw std::runtime_error("boom");
    });
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), "Internal error: boom");
    EXPECT_TRUE(log.has(qm::log::Level::Error, "Failed to call action: x.y, params: {}, error: Internal error: boom"));

    auto failed = call_and_wait([](const std::string&, const std::string&) -> qm::frontend::Answer {
        return qm::fail("nope");
    });
    EXPECT_EQ(failed.error(), "nope");

    auto fine = call_and_wait([](const std::string& n, const std::string& p) -> qm::frontend::Answer {
        return n + p;
    });
    EXPECT_EQ(*fine, "x.y{}");
}

TEST(WorkerTask, BlockedTasksDoNotStarveOthers) {
    // Programs filling their pool's bound do not keep a quick call waiting:
    // they wait on a pool of their own.
    std::promise<void> release;
    // A shared future gives each of the 64 bodies its own copy to wait on, and one set_value()
    // wakes them all.
    auto gate = release.get_future().share();
    std::atomic<int> finished{0};
    for (int i = 0; i < 64; ++i) {
        qm::frontend::spawn_call(
            "action", [gate](const std::string&, const std::string&) -> qm::frontend::Answer {
                gate.wait();
                return std::string("slow");
            },
            "shell.sleep", "{}", [&finished](qm::frontend::Answer) { ++finished; });
    }
    auto quick = call_and_wait([](const std::string&, const std::string&) -> qm::frontend::Answer {
        return std::string("quick");
    });
    EXPECT_EQ(*quick, "quick");
    // Zero here shows that the quick answer came while the slow bodies were still held back.
    EXPECT_EQ(finished.load(), 0);
    release.set_value();
    // Polls for at most 500 x 10 ms = 5 s, since the callbacks count up on other threads.
    for (int i = 0; i < 500 && finished.load() < 64; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(finished.load(), 64);
}
