// SVG rendering against rsvg-convert (Debian librsvg2-bin), side by side:
//  1. time: two large drawings of 2,500 curved paths with gradients rendered
//     to 2000 x 2000 PNG files, one where every 40th path is blurred and every
//     30th casts a shadow (filters: librsvg gives each filter surfaces of the
//     whole output, 16 MB here), one without filters; ours as the program runs
//     it ("file.svg_to_png" through build/qm-invoke, whose start-up is the
//     program's), rsvg-convert as a process; runs alternate, the figures are
//     medians of wall time and of user+sys CPU time (wait4), with the load
//     average before and after; the two PNGs' pixels are compared;
//  2. agreement: librsvg's reference tests (Debian librsvg2-tests) without
//     text whose width and height equal their viewBox and are whole pixels,
//     each rendered at its own size (the reference's) by both and compared with its reference PNG: a pixel agrees
//     when its premultiplied channels are all within 2 of the reference's.
//   build/bench/svg_render_bench [runs]
#include <fcntl.h>
#include <librsvg/rsvg.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "thelib/base/json.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/svg.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kReftests = "/usr/libexec/installed-tests/RSVG/fixtures/reftests";
constexpr int kTolerance = 2;
constexpr int kPaths = 2500;
constexpr int kSide = 2000;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Sample {
    double wall = 0, cpu = 0;  // seconds; cpu: user + sys
};

struct Series {
    std::vector<double> wall, cpu;
    void add(const Sample& s) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
};

// A program with standard input from `in` (else /dev/null) and its output
// discarded; its wall and CPU time, nothing when it fails.
std::optional<Sample> run(std::vector<std::string> args, const fs::path& in = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Sample s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return s;
}

// A drawing of `paths` curved shapes in a 1000 x 1000 viewBox, filled with
// one of a few gradients or flat colours; with `filters`, every 40th is
// blurred and every 30th casts a shadow.
std::string large_drawing(int paths, bool filters) {
    uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000' viewBox='0 0 1000 1000'><defs>"
        "<filter id='blur'><feGaussianBlur stdDeviation='4'/></filter>"
        "<filter id='shadow'><feOffset in='SourceAlpha' dx='3' dy='3'/><feGaussianBlur stdDeviation='2'/>"
        "<feMerge><feMergeNode/><feMergeNode in='SourceGraphic'/></feMerge></filter>";
    for (int g = 0; g < 4; ++g) {
        svg += "<linearGradient id='g" + std::to_string(g) + "'><stop offset='0' stop-color='#" +
               std::to_string(100000 + next(800000)) + "'/><stop offset='1' stop-color='#" +
               std::to_string(100000 + next(800000)) + "' stop-opacity='0.6'/></linearGradient>";
    }
    svg += "</defs>";
    for (int i = 0; i < paths; ++i) {
        const int x = next(1000), y = next(1000);
        std::string d = "M" + std::to_string(x) + " " + std::to_string(y);
        for (int c = 0; c < 3; ++c) {
            d += " C" + std::to_string(x + next(160) - 80) + " " + std::to_string(y + next(160) - 80) + " " +
                 std::to_string(x + next(160) - 80) + " " + std::to_string(y + next(160) - 80) + " " +
                 std::to_string(x + next(160) - 80) + " " + std::to_string(y + next(160) - 80);
        }
        std::string fill = i % 3 ? "url(#g" + std::to_string(i % 4) + ")"
                                 : "#" + std::to_string(100000 + next(800000));
        svg += "<path d='" + d + " Z' fill='" + fill + "' fill-opacity='0.7' stroke='#222' stroke-width='" +
               std::to_string(1 + next(3)) + "'";
        if (filters && i % 40 == 0) svg += " filter='url(#blur)'";
        else if (filters && i % 30 == 0) svg += " filter='url(#shadow)'";
        svg += "/>";
    }
    return svg + "</svg>";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::optional<qm::image::Image> rgba_of(const std::string& png) {
    auto decoded = qm::image::decode_image(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()), "png");
    if (!decoded) return std::nullopt;
    auto rgba = qm::image::to_rgba8(*decoded);
    if (!rgba) return std::nullopt;
    return std::move(*rgba);
}

// The share of pixels that agree with the reference (0 when the sizes differ).
double agreement(const qm::image::Image& got, const qm::image::Image& want) {
    if (got.width != want.width || got.height != want.height) return 0;
    size_t good = 0, total = size_t(want.width) * want.height;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* a = got.pixels.data() + 4 * i;
        const uint8_t* b = want.pixels.data() + 4 * i;
        bool ok = std::abs(int(a[3]) - int(b[3])) <= kTolerance;
        for (int c = 0; c < 3 && ok; ++c) ok = std::abs(a[c] * a[3] / 255 - b[c] * b[3] / 255) <= kTolerance;
        good += ok;
    }
    return double(good) / double(total);
}

// Reference tests fit for comparison: no text, width and height in pixels
// equal to the viewBox's size, a reference PNG of that size.
bool comparable(const fs::path& svg_path, const std::string& text) {
    if (text.find("<text") != std::string::npos || text.find("<tspan") != std::string::npos) return false;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(svg_path.c_str(), &error);
    if (!handle) {
        g_clear_error(&error);
        return false;
    }
    gboolean has_w, has_h, has_vb;
    RsvgLength w, h;
    RsvgRectangle vb;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &w, &has_h, &h, &has_vb, &vb);
    g_object_unref(handle);
    return has_vb && w.unit == RSVG_UNIT_PX && h.unit == RSVG_UNIT_PX && w.length == vb.width &&
           h.length == vb.height && w.length == std::floor(w.length) && h.length == std::floor(h.length);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string tmpl = (fs::temp_directory_path() / "qmbench-svg-XXXXXX").string();
    const fs::path work = mkdtemp(tmpl.data());

    // 1. time on the large drawings, ours through qm-invoke as the program starts
    const fs::path qm_invoke = fs::canonical("/proc/self/exe").parent_path().parent_path() / "qm-invoke";
    fs::create_directories(work / "home");
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "home").c_str(), 1);
    double load_before[3] = {0, 0, 0}, load_after[3] = {0, 0, 0};
    getloadavg(load_before, 3);
    struct Drawing {
        const char* name;
        bool filters;
        Series ours, peer;
        bool same = false;
    } drawings[] = {{"filters", true, {}, {}}, {"no filters", false, {}, {}}};
    for (auto& d : drawings) {
        const fs::path svg = work / "large.svg", ours_png = work / "ours.png", peer_png = work / "peer.png";
        std::ofstream(svg) << large_drawing(kPaths, d.filters);
        const qm::Json params = {{"input_file", svg.string()}, {"output_file", ours_png.string()},
                                 {"width", kSide}, {"height", kSide}};
        const qm::Json request = {
            {"file_function_command_invoke", {{"command", "file.svg_to_png"}, {"params", qm::to_compact(params)}}}};
        std::ofstream(work / "request.json") << qm::to_compact(request) << '\n';
        for (int r = 0; r < runs; ++r) {
            auto ours = run({qm_invoke.string(), "--keep-path"}, work / "request.json");
            auto peer = run({"rsvg-convert", "-w", std::to_string(kSide), "-h", std::to_string(kSide), "-o",
                             peer_png.string(), svg.string()});
            // qm-invoke answers a failed command on its output and ends well: the file tells.
            if (!ours || !peer || !fs::exists(ours_png)) {
                std::fprintf(stderr, "rendering the drawing with %s failed\n", d.name);
                return 1;
            }
            d.ours.add(*ours);
            d.peer.add(*peer);
            if (r + 1 < runs) fs::remove(ours_png);
        }
        auto a = rgba_of(read_bytes(ours_png)), b = rgba_of(read_bytes(peer_png));
        d.same = a && b && a->width == b->width && a->height == b->height && a->pixels == b->pixels;
        fs::remove(ours_png);
    }
    getloadavg(load_after, 3);
    std::printf("%d curved paths at %d x %d, ours through qm-invoke; medians of %d alternating runs; "
                "load average %.1f %.1f %.1f before, %.1f %.1f %.1f after (%ld cores)\n",
                kPaths, kSide, kSide, runs, load_before[0], load_before[1], load_before[2], load_after[0],
                load_after[1], load_after[2], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-12s %8s %8s %7s   %8s %8s %7s   %s\n", "", "wall s", "rsvg", "ratio", "cpu s", "rsvg", "ratio",
                "pixels");
    for (const auto& d : drawings) {
        std::printf("%-12s %8.3f %8.3f %6.2fx   %8.3f %8.3f %6.2fx   %s\n", d.name, median(d.ours.wall),
                    median(d.peer.wall), median(d.ours.wall) / median(d.peer.wall), median(d.ours.cpu),
                    median(d.peer.cpu), median(d.ours.cpu) / median(d.peer.cpu),
                    d.same ? "identical" : "differ");
    }

    // 2. agreement with the reference renderings
    int files = 0, ours_exact = 0, peer_exact = 0;
    double ours_sum = 0, peer_sum = 0;
    std::vector<fs::path> svgs;
    for (auto& e : fs::recursive_directory_iterator(kReftests)) {
        if (e.path().extension() == ".svg") svgs.push_back(e.path());
    }
    std::sort(svgs.begin(), svgs.end());
    for (const auto& svg_path : svgs) {
        fs::path ref_path = svg_path;
        ref_path.replace_filename(svg_path.stem().string() + "-ref.png");
        if (!fs::exists(ref_path)) continue;
        const std::string text = read_bytes(svg_path);
        if (!comparable(svg_path, text)) continue;
        auto reference = rgba_of(read_bytes(ref_path));
        if (!reference) continue;
        auto rendered = qm::svg::svg_to_png(text, 0, 0);
        std::optional<qm::image::Image> ours;
        if (rendered) ours = rgba_of(rendered->png);
        std::optional<qm::image::Image> peer;
        if (run({"rsvg-convert", "-o", (work / "ref.png").string(), svg_path.string()})) {
            peer = rgba_of(read_bytes(work / "ref.png"));
        }
        const double a = ours ? agreement(*ours, *reference) : 0, b = peer ? agreement(*peer, *reference) : 0;
        ++files;
        ours_sum += a, peer_sum += b;
        ours_exact += a == 1.0, peer_exact += b == 1.0;
        if (a != b) std::printf("  %s: ours %.4f, rsvg-convert %.4f\n", svg_path.lexically_relative(kReftests).c_str(), a, b);
    }
    std::printf("reference tests: %d files; mean agreement ours %.5f, rsvg-convert %.5f; all pixels agreeing: ours %d, "
                "rsvg-convert %d\n",
                files, files ? ours_sum / files : 0, files ? peer_sum / files : 0, ours_exact, peer_exact);
    fs::remove_all(work);
    return 0;
}
