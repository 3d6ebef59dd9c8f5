// "path.parse_for_task" and "path.read" on a selected folder of 100,000 files.
// Run: build/bench/path_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "commands/command_router.hpp"

namespace fs = std::filesystem;

namespace {

// Times two routed commands on one temporary tree, which is built on first use and shared by the
// benchmarks. Each benchmark builds its JSON parameters, calling folder() as it does so, before
// run starts the timed loop; creating the files is therefore not measured. The tree is deleted
// when the static object is destroyed at exit.
constexpr int kFiles = 100000;

struct BigFolder {
    fs::path root;
    BigFolder() {
        std::string tmpl = (fs::temp_directory_path() / "qmbench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the string's writable buffer.
        root = mkdtemp(tmpl.data());
        fs::create_directories(root / "big");
        fs::create_directories(root / "other");
        const char* exts[] = {"jpg", "PNG", "txt", "md", "json"};
        for (int i = 0; i < kFiles; ++i) {
            // The extensions take turns, 20,000 files each: file0.jpg, file1.PNG, and file5.jpg
            // again.
            std::string name = (root / "big" / ("file" + std::to_string(i) + "." + exts[i % 5])).string();
            int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            // Closed at once, as 100,000 open files could exceed the descriptor limit.
            if (fd >= 0) ::close(fd);
        }
        for (int i = 0; i < 1000; ++i) {
            std::string name = (root / "other" / ("o" + std::to_string(i) + ".zip")).string();
            int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    ~BigFolder() {
        std::error_code ec;
        // The error_code overload reports failures without throwing a filesystem error, which
        // would end the program if it left a destructor.
        fs::remove_all(root, ec);
    }
};

BigFolder& folder() {
    static BigFolder f;
    return f;
}

void run(benchmark::State& state, const std::string& command, const qm::Json& params) {
    for (auto _ : state) {
        auto r = qm::command_router::route(command, params);
        if (!r.ok()) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_ParseForTask_OneFolder100k(benchmark::State& state) {
    run(state, "path.parse_for_task", {{"input_paths", {(folder().root / "big").string()}}});
}

// The large folder is walked whole; the folder after it is not started.
void BM_ParseForTask_100kThenAnother(benchmark::State& state) {
    run(state, "path.parse_for_task",
        {{"input_paths", {(folder().root / "big").string(), (folder().root / "other").string()}}});
}

void BM_PathRead_ListSubPaths100k(benchmark::State& state) {
    run(state, "path.read", {{"path", (folder().root / "big").string()}, {"list_sub_paths", true}});
}

}  // namespace

// With no fixed iteration count, the library may call a function several times to settle on one;
// the static in folder() lets those calls reuse the same files.
BENCHMARK(BM_ParseForTask_OneFolder100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseForTask_100kThenAnother)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathRead_ListSubPaths100k)->Unit(benchmark::kMillisecond);
