// SVG rendering against rsvg-convert (Debian librsvg2-bin), side by side:
//  1. time: a large drawing (thousands of curved paths, blur and shadow
//     filters, gradients) rendered to a 2000 x 2000 PNG file; ours in this
//     process, rsvg-convert as a process; runs alternate, figures are medians;
//  2. agreement: librsvg's reference tests (Debian librsvg2-tests) without
//     text whose width and height equal their viewBox and are whole pixels,
//     each rendered at its own size (the reference's) by both and compared with its reference PNG: a pixel agrees
//     when its premultiplied channels are all within 2 of the reference's.
//   build/bench/svg_render_bench [runs]
#include <librsvg/rsvg.h>
#include <spawn.h>
#include <sys/wait.h>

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

#include "thelib/fs/atomic_write.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/svg.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kReftests = "/usr/libexec/installed-tests/RSVG/fixtures/reftests";
constexpr int kTolerance = 2;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A drawing of `paths` curved shapes in a 1000 x 1000 viewBox; every 40th
// is blurred, every 30th casts a shadow, the others are filled with one of a
// few gradients or flat colours.
std::string large_drawing(int paths) {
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
        if (i % 40 == 0) svg += " filter='url(#blur)'";
        else if (i % 30 == 0) svg += " filter='url(#shadow)'";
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

    // 1. time on the large drawing
    const std::string drawing = large_drawing(3000);
    const fs::path drawing_path = work / "large.svg";
    std::ofstream(drawing_path) << drawing;
    std::vector<double> ours_t, peer_t;
    bool failed = false;
    for (int r = 0; r < runs && !failed; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto svg_text = read_bytes(drawing_path);
        auto rendered = qm::svg::svg_to_png(svg_text, 2000, 2000);
        failed = !rendered || !qm::write_file_atomic(work / "ours.png", rendered->png).ok();
        ours_t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        failed = failed || !run({"rsvg-convert", "-w", "2000", "-h", "2000", "-o", (work / "peer.png").string(),
                                 drawing_path.string()});
        peer_t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (failed) {
        std::fprintf(stderr, "rendering the large drawing failed\n");
        return 1;
    }
    auto ours_png = rgba_of(read_bytes(work / "ours.png")), peer_png = rgba_of(read_bytes(work / "peer.png"));
    std::printf("large drawing (3000 paths, filters, %zu bytes) at 2000 x 2000:\n", drawing.size());
    std::printf("  ours %.3f s, rsvg-convert %.3f s (medians of %d), ours/rsvg-convert %.3f\n", median(ours_t),
                median(peer_t), runs, median(ours_t) / median(peer_t));
    std::printf("  PNG sizes: ours %ju, rsvg-convert %ju bytes; pixels agreeing with each other %.4f\n",
                uintmax_t(fs::file_size(work / "ours.png")), uintmax_t(fs::file_size(work / "peer.png")),
                ours_png && peer_png ? agreement(*ours_png, *peer_png) : 0.0);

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
