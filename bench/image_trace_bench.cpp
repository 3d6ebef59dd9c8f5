// Our tracer on the raw RGBA images listed by $QM_TRACE_BENCH_MANIFEST (made
// by bench/trace/compare.py, which also runs the peer and compares), in
// colour and in black and white; the SVGs go to $QM_TRACE_BENCH_OUT. A small
// picture is traced once first, untimed, so the worker pool is up. The CPU
// time is the whole process's (every worker's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "thelib/base/json.hpp"
#include "thelib/image/image_trace.hpp"

namespace {

qm::image::Image read_raw(const std::string& path, uint32_t width, uint32_t height) {
    qm::image::Image img = *qm::image::Image::allocate(width, height, qm::image::Layout::Rgba8);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(img.pixels.data()), std::streamsize(img.pixels.size()));
    return img;
}

void register_images() {
    const char* manifest_path = std::getenv("QM_TRACE_BENCH_MANIFEST");
    const char* out_dir = std::getenv("QM_TRACE_BENCH_OUT");
    if (!manifest_path || !out_dir) return;
    std::ifstream in(manifest_path);
    auto manifest = qm::parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
    if (!manifest.ok()) return;
    qm::image::Image warm_up = *qm::image::Image::allocate(32, 32, qm::image::Layout::Rgba8);
    for (size_t i = 0; i < warm_up.pixels.size(); ++i) warm_up.pixels[i] = i < warm_up.pixels.size() / 2 || i % 4 == 3 ? 255 : 0;
    for (bool colour : {true, false}) (void)qm::svg::image_to_svg(warm_up, colour);
    for (const auto& entry : *manifest) {
        const std::string name = entry["name"].get<std::string>();
        auto img = std::make_shared<qm::image::Image>(
            read_raw(entry["raw"].get<std::string>(), entry["width"].get<uint32_t>(), entry["height"].get<uint32_t>()));
        for (bool colour : {true, false}) {
            const std::string label = name + (colour ? ".colour" : ".bw");
            const std::string out = std::string(out_dir) + "/" + label + ".ours.svg";
            benchmark::RegisterBenchmark(label.c_str(), [img, colour, out](benchmark::State& state) {
                qm::svg::TraceSettings settings;
                settings.colourful = colour;
                std::string svg;
                for (auto _ : state) {
                    auto traced = qm::svg::trace_rgba(*img, settings);
                    if (!traced.ok()) {
                        state.SkipWithError(traced.error().c_str());
                        return;
                    }
                    svg = std::move(traced->svg);
                }
                std::ofstream(out, std::ios::binary) << svg;
            })->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
        }
    }
}

const bool registered = (register_images(), true);

}  // namespace
