// What exec_command adds over starting /bin/true and waiting for it:
// the pipes, draining them, the exit watch, decoding and trimming.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "thelib/shell.hpp"

extern char** environ;

static void BM_BareSpawnTrue(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
        int status;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_ExecCommandTrue(benchmark::State& state) {
    for (auto _ : state) {
        auto r = qm::shell::exec_command("/bin/true", {});
        if (!r.ok()) state.SkipWithError("exec_command");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExecCommandTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_ExecCommandTrueThroughPath(benchmark::State& state) {
    for (auto _ : state) {
        auto r = qm::shell::exec_command("true", {});
        if (!r.ok()) state.SkipWithError("exec_command");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExecCommandTrueThroughPath)->Unit(benchmark::kMicrosecond)->UseRealTime();
