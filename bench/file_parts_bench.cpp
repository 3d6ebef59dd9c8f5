// Splitting and joining a 1 GiB file, clearing files by pattern in a tree of
// 200,000 files and listing the matches of a word pattern in 50 MB of text,
// each beside its peer tool, run the same way in one process:
//   split:      "file.binary.split" vs GNU split -b
//   join:       "file.binary.join" vs cat into the output followed by a sync of it
//   clear:      "files.clear" vs find DIR -regextype posix-extended -regex PATTERN -delete
//   find_all:   "text.regex.find_all" vs grep -oP
// Run: build/bench/file_parts_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and compare the medians of each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/command_router.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kBigFile = uint64_t{1} << 30;
constexpr uint64_t kChunk = uint64_t{100} << 20;
constexpr int kTreeDirs = 200;
constexpr int kFilesPerDir = 1000;

// Kept for the whole process (never destroyed), so the clean-up at exit can use it.
const fs::path& scratch() {
    static const fs::path* root = [] {
        std::string tmpl = (fs::temp_directory_path() / "qmbench-parts-XXXXXX").string();
        return new fs::path(mkdtemp(tmpl.data()));
    }();
    return *root;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(scratch(), ec);
    }
} cleanup;

// Runs a program (no shell), standard output into `out` (or /dev/null); its exit code.
int run_program(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path& big_file() {
    static fs::path path = [] {
        fs::path p = scratch() / "big.bin";
        std::ofstream out(p, std::ios::binary);
        std::mt19937_64 rng(7);
        std::vector<uint64_t> block(1 << 17);  // 1 MiB
        for (uint64_t done = 0; done < kBigFile; done += block.size() * 8) {
            for (auto& v : block) v = rng();
            out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
        }
        return p;
    }();
    return path;
}

// Times `body` alone: inputs made on first use are made before the loop.
template <class Body>
void timed(benchmark::State& state, Body body) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void fresh_dir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void BM_Split_Ours(benchmark::State& state) {
    fs::path out = scratch() / "split-ours";
    fresh_dir(out);
    big_file();
    timed(state, [&] {
        auto r = qm::command_router::route("file.binary.split", {{"input_file", big_file().string()},
                                                                  {"chunk_size", kChunk},
                                                                  {"output_dir", out.string()}});
        return r.ok();
    });
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_Split_GnuSplit(benchmark::State& state) {
    fs::path out = scratch() / "split-gnu";
    fresh_dir(out);
    big_file();
    timed(state, [&] {
        return run_program({"split", "-b", std::to_string(kChunk), "-a", "3", "-d", big_file().string(),
                            (out / "big.bin.").string()}) == 0;
    });
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// The parts of the 1 GiB file, made once by our split.
std::vector<std::string> parts() {
    static std::vector<std::string> list = [] {
        fs::path dir = scratch() / "parts";
        fresh_dir(dir);
        auto r = qm::command_router::route("file.binary.split", {{"input_file", big_file().string()},
                                                                  {"chunk_size", kChunk},
                                                                  {"output_dir", dir.string()}});
        return r.ok() ? r->output_paths : std::vector<std::string>{};
    }();
    return list;
}

void BM_Join_Ours(benchmark::State& state) {
    fs::path out = scratch() / "joined-ours.bin";
    parts();
    timed(state, [&] {
        auto r = qm::command_router::route("file.binary.join", {{"input_file", parts().front()}, {"output_file", out.string()}});
        return r.ok();
    });
    fs::remove(out);
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_Join_CatThenSync(benchmark::State& state) {
    fs::path out = scratch() / "joined-cat.bin";
    parts();
    timed(state, [&] {
        std::vector<std::string> args = {"cat"};
        for (const auto& p : parts()) args.push_back(p);
        if (run_program(args, out.string()) != 0) return false;
        return run_program({"sync", out.string()}) == 0;
    });
    fs::remove(out);
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// A tree of 200 folders of 1,000 empty files, half of them named *.tmp.
void make_tree(const fs::path& root) {
    fs::remove_all(root);
    for (int d = 0; d < kTreeDirs; ++d) {
        fs::path dir = root / ("d" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < kFilesPerDir; ++f) {
            std::string name = (dir / ("f" + std::to_string(f) + (f % 2 ? ".tmp" : ".txt"))).string();
            int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
}

template <class Clear>
void clear_tree(benchmark::State& state, const char* name, Clear clear) {
    fs::path root = scratch() / name;
    for (auto _ : state) {
        state.PauseTiming();
        make_tree(root);
        run_program({"sync"});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!clear(root)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fs::remove_all(root);
}

void BM_Clear_Ours(benchmark::State& state) {
    clear_tree(state, "tree-ours", [](const fs::path& root) {
        auto r = qm::command_router::route("files.clear", {{"input_paths", {root.string()}},
                                                           {"includes", {{"name_patterns", {"[.]tmp$"}}}}});
        return r.ok() && r->content == kTreeDirs * kFilesPerDir / 2;
    });
}

void BM_Clear_FindDelete(benchmark::State& state) {
    clear_tree(state, "tree-find", [](const fs::path& root) {
        return run_program({"find", root.string(), "-regextype", "posix-extended", "-regex", ".*[.]tmp$",
                            "-delete"}) == 0;
    });
}

// 50 MB of words, about one in twelve starting with "qu".
const std::string& text() {
    static std::string t = [] {
        const char* words[] = {"quill", "marsh", "river", "stone", "quiet", "lamp", "été", "north", "window",
                               "garden", "paper", "hollow"};
        std::mt19937 rng(11);
        std::string s;
        s.reserve(50'000'100);
        while (s.size() < 50'000'000) {
            s += words[rng() % 12];
            s += (rng() % 10 == 0) ? '\n' : ' ';
        }
        std::ofstream(scratch() / "text.txt", std::ios::binary) << s;
        return s;
    }();
    return t;
}

constexpr const char* kWordPattern = "\\bqu\\w+";

void BM_FindAll_Ours(benchmark::State& state) {
    qm::Json params = {{"text", text()}, {"pattern", kWordPattern}};
    timed(state, [&] {
        auto r = qm::command_router::route("text.regex.find_all", params);
        benchmark::DoNotOptimize(r);
        return r.ok();
    });
    state.SetBytesProcessed(state.iterations() * text().size());
}

void BM_FindAll_GrepOP(benchmark::State& state) {
    text();
    setenv("LC_ALL", "C.UTF-8", 1);
    // Into a file: with its output on /dev/null grep stops at the first match.
    std::string out = (scratch() / "grep-out.txt").string();
    timed(state, [&] { return run_program({"grep", "-oP", kWordPattern, (scratch() / "text.txt").string()}, out) == 0; });
    state.SetBytesProcessed(state.iterations() * text().size());
}

}  // namespace

BENCHMARK(BM_Split_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Split_GnuSplit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Join_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Join_CatThenSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Clear_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Clear_FindDelete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindAll_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindAll_GrepOP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
