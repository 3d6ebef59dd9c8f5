// Background removal of a large photograph: the whole removal and the work
// around the model's run (input preparation, cut-out), so that
// (prepare + cut-out) / (whole - prepare - cut-out) is the share of our own
// work against inference. Needs a model of the removal contract and a photo:
//   QM_RMBG_MODEL=model.onnx QM_RMBG_PHOTO=photo.png build/bench/rmbg_bench
// bench/rmbg.py fetches a model, makes the photo and reports the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "thelib/image/image.hpp"
#include "thelib/image/image_rmbg.hpp"

namespace {

using qm::image::Image;
using qm::image_rmbg::Rmbg;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

const Image* photo() {
    static std::optional<Image> loaded = [] {
        std::optional<Image> img;
        if (const char* path = env("QM_RMBG_PHOTO")) {
            if (auto r = qm::image::load_image(path); r.ok()) img = std::move(*r);
        }
        return img;
    }();
    return loaded ? &*loaded : nullptr;
}

const Rmbg* model() {
    static std::optional<Rmbg> loaded = [] {
        std::optional<Rmbg> m;
        if (const char* path = env("QM_RMBG_MODEL")) {
            if (auto r = Rmbg::load(path); r.ok()) m = std::move(*r);
        }
        return m;
    }();
    return loaded ? &*loaded : nullptr;
}

void Whole(benchmark::State& state) {
    if (!photo() || !model()) return state.SkipWithError("set QM_RMBG_PHOTO and QM_RMBG_MODEL");
    for (auto _ : state) {
        auto out = model()->remove_background(*photo());
        if (!out.ok()) return state.SkipWithError(out.error().c_str());
        benchmark::DoNotOptimize(out->pixels.data());
    }
}

void Prepare(benchmark::State& state) {
    if (!photo()) return state.SkipWithError("set QM_RMBG_PHOTO");
    for (auto _ : state) {
        auto values = qm::image_rmbg::model_input(*photo());
        benchmark::DoNotOptimize(values->data());
    }
}

void CutOut(benchmark::State& state) {
    if (!photo()) return state.SkipWithError("set QM_RMBG_PHOTO");
    std::vector<float> plane(size_t(qm::image_rmbg::kModelSide) * qm::image_rmbg::kModelSide);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 997) / 997.0f;
    for (auto _ : state) {
        auto out = qm::image_rmbg::cut_out(*photo(), plane);
        benchmark::DoNotOptimize(out->pixels.data());
    }
}

BENCHMARK(Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CutOut)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
