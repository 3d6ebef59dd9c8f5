#include "thelib/image/image_rmbg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/parallel_for.h>

#include "thelib/base/log.hpp"
#include "thelib/image/block_pool.hpp"
#include "thelib/image/image_resize.hpp"
#include "thelib/image/onnx_runtime.hpp"

namespace qm::image_rmbg {

namespace {

constexpr const char* kTarget = kLogTarget;
constexpr size_t kPlane = size_t(kModelSide) * kModelSide;

// Releases an inference handle with the API function that owns its kind.
template <class T, auto Release>
struct Releaser {
    const OrtApi* api;
    void operator()(T* p) const {
        if (p) (api->*Release)(p);
    }
};
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;
using OwnedValue = Owned<OrtValue, &OrtApi::ReleaseValue>;
using OwnedTypeInfo = Owned<OrtTypeInfo, &OrtApi::ReleaseTypeInfo>;
using OwnedMemoryInfo = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using OwnedOptions = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;

// Turns a failed call into the library's message.
#define QM_ORT_TRY(api, call)                                                 \
    do {                                                                     \
        if (OrtStatus* qm_status = (api)->call) return fail(onnx::take_error(api, qm_status)); \
    } while (0)

void forward_log(void*, OrtLoggingLevel severity, const char* category, const char*, const char*, const char* message) {
    const auto level = severity >= ORT_LOGGING_LEVEL_ERROR     ? log::Level::Error
                       : severity == ORT_LOGGING_LEVEL_WARNING ? log::Level::Warn
                                                               : log::Level::Debug;
    QM_LOG(level, kTarget, "{}: {}", category ? category : "", message ? message : "");
}

// The session's working memory: a block pool for the life of the process,
// whose pages each run finds again where the last one left them (the
// library's own arena holds about a third more than a run needs). The
// weights, made once at the load, are kept apart (Reserve). The pages stay
// with the pool between runs: offering them back (MADV_FREE) made each run
// about a quarter slower.
struct PoolAllocator : OrtAllocator {
    std::unique_ptr<BlockPool> pool;
    OrtMemoryInfo* info = nullptr;
};

// Address space for the working memory (a run of the model takes about
// 0.5 GiB); a block beyond it is allocated on its own.
constexpr size_t kPoolCapacity = size_t(4) << 30;
// Whole feature maps and the convolutions' unfolded inputs at the model's
// input size; placed apart from the small blocks (BlockPool).
constexpr size_t kLargeBlock = size_t(8) << 20;

void* own_block(size_t size) {
    if (size == 0) return nullptr;
    return std::aligned_alloc(BlockPool::kAlignment, (size + BlockPool::kAlignment - 1) / BlockPool::kAlignment *
                                                         BlockPool::kAlignment);
}

void* ORT_API_CALL pool_alloc(OrtAllocator* self, size_t size) {
    if (void* block = static_cast<PoolAllocator*>(self)->pool->allocate(size)) return block;
    return own_block(size);
}

void* ORT_API_CALL pool_reserve(OrtAllocator*, size_t size) { return own_block(size); }

void ORT_API_CALL pool_free(OrtAllocator* self, void* block) {
    if (block && !static_cast<PoolAllocator*>(self)->pool->release(block)) std::free(block);
}

const OrtMemoryInfo* ORT_API_CALL pool_info(const OrtAllocator* self) {
    return static_cast<const PoolAllocator*>(self)->info;
}

// The pool, registered with the environment for every session that asks for
// it; null when none could be made (sessions keep their own arena then).
PoolAllocator* working_memory(const OrtApi* api, OrtEnv* env) {
    auto pool = BlockPool::reserve(kPoolCapacity, kLargeBlock);
    if (!pool) {
        LOG_WARN(kTarget, "{}", pool.error());
        return nullptr;
    }
    // Never freed, like the environment it is registered with.
    auto* allocator = new PoolAllocator{};
    allocator->version = onnx::kApiVersion;
    allocator->Alloc = pool_alloc;
    allocator->Free = pool_free;
    allocator->Info = pool_info;
    allocator->Reserve = pool_reserve;
    allocator->pool = std::move(*pool);
    OrtStatus* status = api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &allocator->info);
    if (!status) status = api->RegisterAllocator(env, allocator);
    if (status) {
        LOG_WARN(kTarget, "The inference library's working memory stays its own: {}", onnx::take_error(api, status));
        return nullptr;
    }
    return allocator;
}

// The inference environment, made at the first model load and kept, with the
// pool of working memory. The library's telemetry stays off: nothing about
// the user's use is sent.
struct Environment {
    OrtEnv* env = nullptr;
    PoolAllocator* pool = nullptr;
};

Result<Environment> environment(const OrtApi* api) {
    static Environment made;  // guarded by the model slot's lock
    if (made.env) return made;
    QM_ORT_TRY(api, CreateEnvWithCustomLogger(forward_log, nullptr, ORT_LOGGING_LEVEL_WARNING, "quillmarsh", &made.env));
    if (OrtStatus* status = api->DisableTelemetryEvents(made.env)) (void)onnx::take_error(api, status);
    made.pool = working_memory(api, made.env);
    return made;
}

// The name of every output the session reports, in its order.
Result<std::vector<std::string>> output_names(const OrtApi* api, OrtSession* session) {
    OrtAllocator* allocator = nullptr;
    QM_ORT_TRY(api, GetAllocatorWithDefaultOptions(&allocator));
    size_t count = 0;
    QM_ORT_TRY(api, SessionGetOutputCount(session, &count));
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        QM_ORT_TRY(api, SessionGetOutputName(session, i, allocator, &name));
        names.emplace_back(name);
        api->AllocatorFree(allocator, name);
    }
    return names;
}

// The float plane [0, 0] of the output value, after checking what the
// model gave: a float tensor of at least four dimensions ending 1024 x 1024.
Result<std::span<const float>> mask_plane(const OrtApi* api, OrtValue* value) {
    OrtTypeInfo* raw_info = nullptr;
    QM_ORT_TRY(api, GetTypeInfo(value, &raw_info));
    OwnedTypeInfo info(raw_info, {api});
    ONNXType type = ONNX_TYPE_UNKNOWN;
    QM_ORT_TRY(api, GetOnnxTypeFromTypeInfo(info.get(), &type));
    if (type != ONNX_TYPE_TENSOR) return fail("The model's output \"output\" is not a tensor");
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    QM_ORT_TRY(api, CastTypeInfoToTensorInfo(info.get(), &tensor));
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    QM_ORT_TRY(api, GetTensorElementType(tensor, &element));
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return fail("The model's output \"output\" is not a float tensor");
    size_t rank = 0;
    QM_ORT_TRY(api, GetDimensionsCount(tensor, &rank));
    std::vector<int64_t> dims(rank);
    QM_ORT_TRY(api, GetDimensions(tensor, dims.data(), rank));
    if (rank < 4 || dims[rank - 2] != kModelSide || dims[rank - 1] != kModelSide)
        return fail(fmt::format("The model's output \"output\" has the shape [{}], expected [1, 1, {}, {}]",
                                fmt::join(dims, ", "), kModelSide, kModelSide));
    size_t elements = 0;
    QM_ORT_TRY(api, GetTensorShapeElementCount(tensor, &elements));
    if (elements == 0) return fail("Should be OK");
    void* data = nullptr;
    QM_ORT_TRY(api, GetTensorMutableData(value, &data));
    return std::span<const float>(static_cast<const float*>(data), kPlane);
}

// The model's input: the RGB planes of the 1024 x 1024 pixels, each byte as
// byte / 255 - 0.5 (the model's mean 0.5, deviation 1.0).
std::vector<float> input_planes(const std::vector<uint8_t>& rgba) {
    std::vector<float> planes(3 * kPlane);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, kModelSide, 32), [&](const tbb::blocked_range<size_t>& rows) {
        for (size_t y = rows.begin(); y < rows.end(); ++y) {
            const uint8_t* src = &rgba[y * kModelSide * 4];
            float* r = &planes[y * kModelSide];
            float* g = r + kPlane;
            float* b = g + kPlane;
            for (size_t x = 0; x < kModelSide; ++x) {
                r[x] = (src[x * 4 + 0] / 255.0f - 0.5f) / 1.0f;
                g[x] = (src[x * 4 + 1] / 255.0f - 0.5f) / 1.0f;
                b[x] = (src[x * 4 + 2] / 255.0f - 0.5f) / 1.0f;
            }
        }
    });
    return planes;
}

// The source's colour (as 8-bit RGBA) with `alpha` (one byte a pixel) as
// alpha. 8-bit RGB and RGBA are read as they are; other layouts converted.
Result<image::Image> with_alpha(const image::Image& source, std::span<const uint8_t> alpha) {
    const bool direct = source.layout == image::Layout::Rgb8 || source.layout == image::Layout::Rgba8;
    image::Image converted;
    if (!direct) {
        QM_TRY(converted, image::to_rgba8(source));
    }
    const image::Image& src = direct ? source : converted;
    const size_t step = image::bytes_per_pixel(src.layout);
    QM_TRY(image::Image out, image::Image::allocate(source.width, source.height, image::Layout::Rgba8));
    const size_t pixels = size_t(source.width) * source.height;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 1 << 16), [&](const tbb::blocked_range<size_t>& range) {
        const uint8_t* in = src.pixels.data();
        uint8_t* o = out.pixels.data();
        for (size_t i = range.begin(); i < range.end(); ++i) {
            o[i * 4 + 0] = in[i * step + 0];
            o[i * 4 + 1] = in[i * step + 1];
            o[i * 4 + 2] = in[i * step + 2];
            o[i * 4 + 3] = alpha[i];
        }
    });
    return out;
}

// The loaded model, once there is one. The lock is held for a whole removal.
struct ModelSlot {
    std::mutex lock;
    std::optional<Rmbg> model;
};

ModelSlot& model_slot() {
    static ModelSlot slot;
    return slot;
}

}  // namespace

Result<Rmbg> Rmbg::load(const std::string& model_path) {
    QM_TRY(const OrtApi* api, onnx::api());
    QM_TRY(Environment made, environment(api));
    OrtSessionOptions* raw_options = nullptr;
    QM_ORT_TRY(api, CreateSessionOptions(&raw_options));
    OwnedOptions options(raw_options, {api});
    // No memory plan: from the second run on it asks for one block as large
    // as the whole plan, which fits in none the first run left.
    QM_ORT_TRY(api, DisableMemPattern(options.get()));
    if (made.pool) QM_ORT_TRY(api, AddSessionConfigEntry(options.get(), "session.use_env_allocators", "1"));
    Rmbg model;
    QM_ORT_TRY(api, CreateSession(made.env, model_path.c_str(), options.get(), &model.session_));
    auto names = output_names(api, model.session_);
    if (!names.ok()) {
        api->ReleaseSession(model.session_);
        return std::move(names).take_error();
    }
    model.output_names_ = std::move(*names);
    return model;
}

Result<image::Image> Rmbg::remove_background(const image::Image& source) const {
    QM_TRY(const OrtApi* api, onnx::api());
    QM_TRY(std::vector<float> planes, model_input(source));

    OrtMemoryInfo* raw_memory = nullptr;
    QM_ORT_TRY(api, CreateMemoryInfo("Cpu", OrtArenaAllocator, 0, OrtMemTypeDefault, &raw_memory));
    OwnedMemoryInfo memory(raw_memory, {api});
    const int64_t shape[] = {1, 3, kModelSide, kModelSide};
    OrtValue* raw_input = nullptr;
    QM_ORT_TRY(api, CreateTensorWithDataAsOrtValue(memory.get(), planes.data(), planes.size() * sizeof(float), shape, 4,
                                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
    OwnedValue input(raw_input, {api});

    std::vector<const char*> names;
    for (const auto& name : output_names_) names.push_back(name.c_str());
    std::vector<OrtValue*> raw_outputs(names.size(), nullptr);
    const char* input_names[] = {"input"};
    const OrtValue* inputs[] = {input.get()};
    OrtStatus* run = api->Run(session_, nullptr, input_names, inputs, 1, names.data(), names.size(), raw_outputs.data());
    std::vector<OwnedValue> outputs;
    for (OrtValue* value : raw_outputs) outputs.emplace_back(value, Releaser<OrtValue, &OrtApi::ReleaseValue>{api});
    if (run) return fail(onnx::take_error(api, run));

    auto found = std::find(output_names_.begin(), output_names_.end(), "output");
    if (found == output_names_.end()) return fail("The model has no output named \"output\"");
    QM_TRY(std::span<const float> plane, mask_plane(api, outputs[found - output_names_.begin()].get()));
    return cut_out(source, plane);
}

Result<std::vector<float>> model_input(const image::Image& image) {
    QM_TRY(std::vector<uint8_t> square, image::resize_rgba(image, kModelSide, kModelSide));
    return input_planes(square);
}

Result<image::Image> cut_out(const image::Image& source, std::span<const float> plane) {
    if (plane.size() != kPlane) return fail("Should be OK");
    // The mask is a grey, opaque picture: stretching its one channel back to
    // the source's size gives what stretching its RGBA form would.
    const std::vector<uint8_t> mask = normalise_mask(plane);
    QM_TRY(std::vector<uint8_t> alpha, image::resize_grey(mask, kModelSide, kModelSide, source.width, source.height));
    if (alpha.size() < size_t(source.width) * source.height)
        return fail("Somehow image was resized to incorrect size");
    return with_alpha(source, alpha);
}

std::vector<uint8_t> normalise_mask(std::span<const float> plane) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (float v : plane) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    std::vector<uint8_t> mask(plane.size(), 0);
    if (!(hi > lo) || std::isinf(hi - lo)) return mask;  // constant, empty or unbounded: all background
    const float range = hi - lo;
    for (size_t i = 0; i < plane.size(); ++i) {
        const float v = (plane[i] - lo) / range * 255.0f;
        mask[i] = std::isnan(v) ? 0 : uint8_t(std::clamp(v, 0.0f, 255.0f));
    }
    return mask;
}

Result<image::Image> apply_mask(const image::Image& source, const image::Image& mask) {
    if (mask.layout != image::Layout::Rgba8 || mask.width != source.width || mask.height != source.height)
        return fail("The mask does not match the image");
    std::vector<uint8_t> alpha(size_t(mask.width) * mask.height);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = mask.pixels[i * 4];
    return with_alpha(source, alpha);
}

Result<image::Image> remove_background(const image::Image& image, const std::string& model_path) {
    ModelSlot& slot = model_slot();
    std::lock_guard guard(slot.lock);
    if (!slot.model) {
        QM_TRY(Rmbg model, Rmbg::load(model_path));
        slot.model = std::move(model);
        LOG_INFO(kTarget, "AI Model loaded: {}", kToolId);
    }
    auto result = slot.model->remove_background(image);
    if (!result.ok()) return fail("Failed to remove background: " + result.error());
    return result;
}

}  // namespace qm::image_rmbg
