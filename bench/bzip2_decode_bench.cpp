// The bzip2 decoder alone, side by side with libbz2: every file of a tree
// (default: Debian's Go source tree, as bench/unzip_bench.py uses) is
// compressed with libbz2 at level 9, one stream per file, then decoded in
// memory by each, one file after another through a 64 KiB output buffer, both
// taking their memory from one arena as the ZIP reader does. Runs alternate;
// printed are the medians of the decoding thread's CPU time and of the wall
// time, and the output's MB/s from the CPU time. The outputs are checked
// against the files once. Naming one decoder (ours, libbz2) runs it alone, for
// a profiler.
//   build/bench/bzip2_decode_bench [runs] [tree] [ours|libbz2]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bzip2_reference.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string data;
    std::string packed;
};

std::vector<File> load(const fs::path& tree) {
    std::vector<File> files;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        files.push_back({s.str(), {}});
    }
    std::vector<std::thread> workers;
    for (size_t w = 0; w < 3; ++w) {
        workers.emplace_back([&files, w] {
            for (size_t i = w; i < files.size(); i += 3) files[i].packed = qmtest::libbz2_compress(files[i].data, 9);
        });
    }
    for (auto& t : workers) t.join();
    return files;
}

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Bytes out of one stream; `check` compares them with the file.
size_t ours(const File& f, qm::decompress::Arena& arena, uint8_t* buffer, bool check) {
    qmtest::PieceSource source(qmtest::bytes_of(f.packed), 65536);
    auto decoder = qm::decompress::make_bzip2(source, arena);
    size_t total = 0;
    for (;;) {
        qm::Result<size_t> n = (*decoder)->read(std::span<uint8_t>(buffer, 65536));
        if (!n.ok()) {
            std::fprintf(stderr, "ours failed: %s\n", n.error().c_str());
            std::exit(1);
        }
        if (*n == 0) break;
        if (check && f.data.compare(total, *n, reinterpret_cast<const char*>(buffer), *n) != 0) {
            std::fprintf(stderr, "ours differs from the file\n");
            std::exit(1);
        }
        total += *n;
    }
    return total;
}

size_t libbz2(const File& f, qm::decompress::Arena& arena, uint8_t* buffer, bool check) {
    bz_stream bz{};
    bz.bzalloc = [](void* a, int items, int size) {
        return static_cast<qm::decompress::Arena*>(a)->allocate(size_t(items) * size_t(size));
    };
    bz.bzfree = [](void* a, void* block) { static_cast<qm::decompress::Arena*>(a)->release(block); };
    bz.opaque = &arena;
    BZ2_bzDecompressInit(&bz, 0, 0);
    bz.next_in = const_cast<char*>(f.packed.data());
    bz.avail_in = unsigned(f.packed.size());
    size_t total = 0;
    int rc;
    do {
        bz.next_out = reinterpret_cast<char*>(buffer);
        bz.avail_out = 65536;
        rc = BZ2_bzDecompress(&bz);
        size_t n = 65536 - bz.avail_out;
        if (check && f.data.compare(total, n, reinterpret_cast<const char*>(buffer), n) != 0) {
            std::fprintf(stderr, "libbz2 differs from the file\n");
            std::exit(1);
        }
        total += n;
    } while (rc == BZ_OK);
    BZ2_bzDecompressEnd(&bz);
    if (rc != BZ_STREAM_END) {
        std::fprintf(stderr, "libbz2 failed: %d\n", rc);
        std::exit(1);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path tree = argc > 2 ? argv[2] : "/usr/share/go-1.19/src";
    std::vector<File> files = load(tree);
    size_t raw = 0, packed = 0;
    for (const File& f : files) {
        raw += f.data.size();
        packed += f.packed.size();
    }
    std::printf("%zu files, %.1f MB, %.1f MB at level 9; %d runs, alternating, medians\n", files.size(), raw / 1e6,
                packed / 1e6, runs);
    using Decode = size_t (*)(const File&, qm::decompress::Arena&, uint8_t*, bool);
    struct Tool {
        const char* name;
        Decode decode;
        std::vector<double> cpu, wall;
    } tools[] = {{"ours", ours, {}, {}}, {"libbz2", libbz2, {}, {}}};
    std::vector<uint8_t> buffer(65536);
    std::string only = argc > 3 ? argv[3] : "";
    for (int run = 0; run <= runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            Tool& tool = tools[(run + k) % 2];
            if (!only.empty() && only != tool.name) continue;
            qm::decompress::Arena arena;
            auto wall0 = std::chrono::steady_clock::now();
            double cpu0 = thread_seconds();
            size_t out = 0;
            for (const File& f : files) out += tool.decode(f, arena, buffer.data(), run == 0);
            if (out != raw) {
                std::fprintf(stderr, "%s: %zu bytes, not %zu\n", tool.name, out, raw);
                return 1;
            }
            if (run == 0) continue;  // the checked run warms up
            tool.cpu.push_back(thread_seconds() - cpu0);
            tool.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (Tool& t : tools) {
        if (t.cpu.empty()) continue;
        double cpu = median(t.cpu);
        std::printf("%-7s cpu %.3f s  wall %.3f s  %.1f MB/s\n", t.name, cpu, median(t.wall), raw / 1e6 / cpu);
    }
    if (only.empty())
        std::printf("ours / libbz2: cpu %.2f, wall %.2f\n", median(tools[0].cpu) / median(tools[1].cpu),
                median(tools[0].wall) / median(tools[1].wall));
    double load[3];
    if (getloadavg(load, 3) == 3) std::printf("load %.1f/%.1f/%.1f\n", load[0], load[1], load[2]);
}
