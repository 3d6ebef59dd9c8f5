// What exec_command adds over starting /bin/true and waiting for it:
// the pipes, draining them, the exit watch, decoding and trimming.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "thelib/process/shell.hpp"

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

// By path, and by name through PATH.
static void BM_ExecCommand(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        auto r = qm::shell::exec_command(program, {});
        if (!r.ok()) state.SkipWithError("exec_command");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK_CAPTURE(BM_ExecCommand, bin_true, "/bin/true")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExecCommand, true_through_path, "true")->Unit(benchmark::kMicrosecond)->UseRealTime();
