#include "thelib/process/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "test_support.hpp"
#include "thelib/base/read_file.hpp"

using namespace std::chrono_literals;

namespace {

// Whether the process runs: there, and not a zombie waiting to be reaped.
bool running(pid_t pid) {
    auto stat = qm::read_whole_file("/proc/" + std::to_string(pid) + "/stat", qm::kSmallTextFile);
    if (!stat) return false;
    size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// Matches any text and keeps it: the standard error of a death test.
class Keep : public testing::MatcherInterface<const std::string&> {
public:
    explicit Keep(std::string& into) : into_(into) {}
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
        into_ = text;
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "any text"; }

private:
    std::string& into_;
};

}  // namespace

// Worker threads come and go; a program one of them started runs on after
// that thread has ended, and ends when the process ends (here by SIGKILL,
// which leaves no chance to clean up).
TEST(ChildProcess, OutlivesTheThreadThatStartedItButNotTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a copy of this one
    std::string printed;
    EXPECT_EXIT(
        {
            pid_t child = -1;
            std::thread([&] {
                auto started = qm::child_process::start({"/bin/sleep", {"sleep", "60"}, environ});
                if (started) child = *started;
            }).join();
            if (child < 0) _exit(2);
            std::this_thread::sleep_for(500ms);
            if (!running(child)) _exit(3);  // it ended with the thread that started it
            std::fprintf(stderr, "child %d\n", static_cast<int>(child));
            ::kill(::getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), testing::Matcher<const std::string&>(new Keep(printed)));
    int child = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(), "child %d", &child), 1) << printed;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (running(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(running(child)) << "the program outlived the process that started it";
    if (running(child)) ::kill(child, SIGKILL);
}
