// "text.regex.find_all" over a large text, side by side with `grep -oP`
// (GNU grep with PCRE2, LC_ALL=C.UTF-8, writing its matches to a file):
//  1. in the handler: the router call on parameters already read;
//  2. end to end in this process: the request read as the window's shell
//     reads a call of the page (the call's JSON text, then its parameter
//     text), the command run, the answer written as the page gets it
//     (the result's compact text, wrapped as {"ok": "<that text>"});
//  3. end to end through build/qm-invoke: one request line in, one answer
//     line out, the program started and ended (as the integration tests and
//     the first measurement did).
// The text: prose of common English words, a line break every 12 words,
// 15 % of the words capitalised; the pattern (default "[A-Z][a-z]+") finds
// the capitalised words. Runs alternate ours and grep's; the figures are
// medians of the wall time and of the user+sys CPU time. Peak memory is the
// maximum resident size of the grep and qm-invoke processes (GNU time's %M:
// a child spawned from this process would report this process's peak).
// The answers are checked against grep's lines once.
//   build/bench/text_find_all_bench [runs] [megabytes] [pattern]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_router.hpp"
#include "functions/file/command_caller.hpp"
#include "main/startup.hpp"
#include "thelib/base/json.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string prose(size_t bytes) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "is", "was", "for", "that", "with", "as", "on", "by", "at", "from",
        "his", "her", "it", "an", "were", "are", "which", "this", "be", "or", "has", "had", "not", "but",
        "also", "its", "their", "first", "one", "new", "after", "who", "they", "been", "more", "two", "other",
        "all", "time", "into", "most", "year", "over", "only", "during", "when", "can", "may", "would",
        "these", "some", "about", "than", "such", "between", "under", "many", "through", "city", "both",
        "later", "school", "made", "three", "part", "world", "known", "called", "since", "used", "while",
        "then", "where", "several", "however", "team", "end", "well", "state", "there", "film", "each",
        "long", "early", "including", "music", "season", "number", "work", "being", "because", "book",
        "around", "high", "series", "life", "group", "century", "war", "family", "back", "government",
        "following", "second", "national", "area", "same", "against", "before", "few", "history", "years",
        "became", "based", "won", "another", "until", "house", "members", "public", "took", "river", "played"};
    constexpr size_t kCount = sizeof kWords / sizeof *kWords;
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::string text;
    text.reserve(bytes + 128);
    for (int word = 0; text.size() < bytes; ++word) {
        std::string w = kWords[next() % kCount];
        const uint32_t r = next() % 100;
        if (r < 15) w[0] = char(w[0] - 'a' + 'A');
        else if (r < 18) w += ',';
        else if (r < 21) w += '.';
        text += w;
        text += word % 12 == 11 ? '\n' : ' ';
    }
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double cpu_seconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wall = 0, cpu = 0;
    long peak_kib = 0;
};

struct Series {
    std::vector<double> wall, cpu;
    long peak_kib = 0;
    void add(const Sample& s) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peak_kib = std::max(peak_kib, s.peak_kib);
    }
};

// A program with standard input and output from files; its time and peak memory.
Sample run_process(std::vector<std::string> args, const fs::path& in, const fs::path& out) {
    const fs::path peak_file = out.string() + ".peak";
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    Sample s;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    s.cpu = cpu_seconds(usage);
    std::ifstream(peak_file) >> s.peak_kib;
    return s;
}

// A step of this process: its time.
template <class Step>
Sample measure(Step step) {
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const auto start = std::chrono::steady_clock::now();
    step();
    Sample s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &r1);
    s.cpu = cpu_seconds(r1) - cpu_seconds(r0);
    return s;
}

void row(const char* name, const Series& ours, const Series& grep) {
    std::printf("%-32s %8.3f %8.3f %6.2fx   %8.3f %8.3f %6.2fx", name, median(ours.wall), median(grep.wall),
                median(ours.wall) / median(grep.wall), median(ours.cpu), median(grep.cpu),
                median(ours.cpu) / median(grep.cpu));
    if (ours.peak_kib) std::printf("   %7.1f MiB", double(ours.peak_kib) / 1024);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    qm::startup::connect_routers();  // as the program's start-up hands the gate its router
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const size_t megabytes = argc > 2 ? size_t(std::max(1, std::atoi(argv[2]))) : 50;
    const std::string pattern = argc > 3 ? argv[3] : "[A-Z][a-z]+";
    std::string tmpl = (fs::temp_directory_path() / "qmbench-text-XXXXXX").string();
    const fs::path work = mkdtemp(tmpl.data());
    fs::create_directories(work / "home");
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "home").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    const fs::path qm_invoke = fs::canonical("/proc/self/exe").parent_path().parent_path() / "qm-invoke";

    const std::string text = prose(megabytes * 1000 * 1000);
    std::ofstream(work / "text.txt", std::ios::binary) << text;
    const qm::Json params = {{"text", text}, {"pattern", pattern}};
    const std::string params_text = qm::to_compact(params);
    const qm::Json request = {{"file_function_command_invoke", {{"command", "text.regex.find_all"}, {"params", params_text}}}};
    const std::string request_text = qm::to_compact(request);
    std::ofstream(work / "request.json", std::ios::binary) << request_text << '\n';

    // The answers agree with grep's lines.
    run_process({"/usr/bin/grep", "-oP", pattern, (work / "text.txt").string()}, "/dev/null", work / "grep.txt");
    std::ifstream grep_out(work / "grep.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(grep_out, line);) lines.push_back(line);
    auto answer = qm::command_router::route("text.regex.find_all", params);
    if (!answer || qm::to_compact(answer->content) != qm::to_compact(qm::Json(lines))) {
        std::fprintf(stderr, "the answer differs from grep's matches\n");
        return 1;
    }
    run_process({qm_invoke.string(), "--keep-path"}, work / "request.json", work / "answer.json");
    std::ifstream answer_in(work / "answer.json");
    std::string answer_line;
    std::getline(answer_in, answer_line);
    auto parsed = qm::parse_json(answer_line);
    if (!parsed || qm::parse_json((*parsed)["ok"].get<std::string>())->at("content") != qm::Json(lines)) {
        std::fprintf(stderr, "qm-invoke's answer differs from grep's matches\n");
        return 1;
    }
    const size_t matches = lines.size();
    lines.clear();
    answer = qm::fail("");

    Series handler, e2e, harness, grep;
    for (int r = 0; r < runs; ++r) {
        handler.add(measure([&] {
            answer = qm::command_router::route("text.regex.find_all", params);
            if (!answer) std::exit(1);
        }));
        answer = qm::fail("");  // the answer's memory is given back outside the measured step
        grep.add(run_process({"/usr/bin/grep", "-oP", pattern, (work / "text.txt").string()}, "/dev/null",
                             work / "grep.txt"));
        e2e.add(measure([&] {
            auto call = qm::parse_json(request_text);
            if (!call) std::exit(1);
            auto& args = (*call)["file_function_command_invoke"];
            std::string command = args["command"].get<std::string>();
            std::string call_params = std::move(args["params"].get_ref<std::string&>());
            call = qm::Json();
            auto a = qm::command_caller::route(command, std::move(call_params));
            if (!a) std::exit(1);
            std::string line = qm::to_compact(qm::Json{{"ok", std::move(*a)}});
            if (line.empty()) std::exit(1);
        }));
        harness.add(run_process({qm_invoke.string(), "--keep-path"}, work / "request.json", work / "answer.json"));
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("text.regex.find_all, pattern %s, %zu MB of text, %zu matches; medians of %d alternating runs; "
                "load average %.1f %.1f %.1f (%ld cores)\n",
                pattern.c_str(), megabytes, matches, runs, load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-32s %8s %8s %7s   %8s %8s %7s   %s\n", "", "wall s", "grep", "ratio", "cpu s", "grep", "ratio",
                "peak memory");
    row("in the handler", handler, grep);
    row("end to end, this process", e2e, grep);
    row("end to end, qm-invoke process", harness, grep);
    std::printf("%-32s %45s   %7.1f MiB\n", "grep -oP", "", double(grep.peak_kib) / 1024);
    std::printf("text: %.1f MiB; qm-invoke's peak is %.2fx the text\n", double(text.size()) / (1024 * 1024),
                double(harness.peak_kib) * 1024 / double(text.size()));
    fs::remove_all(work);
    return 0;
}
