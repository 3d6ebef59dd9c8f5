/*
 * Binds to onnxruntime at run time instead of link time: load() opens one of the candidate paths
 * and asks it for the function table, api() keeps the outcome for the whole process, and
 * take_error uses that table to turn a failed call's status into text.
 */
#include "thelib/image/onnx_runtime.hpp"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "thelib/process/dynamic_library.hpp"
#include "thelib/process/sys.hpp"

namespace qm::onnx {

namespace {

constexpr const char* kLibraryName = "libonnxruntime.so";

std::vector<std::string> candidates() {
    std::vector<std::string> paths;
    // If the executable's folder cannot be found, this path is left out and the search goes on
    // without it.
    if (auto dir = sys::get_exe_dir(); dir.ok()) paths.push_back((*dir / ".." / "lib" / kLibraryName).string());
#ifdef QM_ORT_LIBRARY_DIR
    paths.push_back(std::string(QM_ORT_LIBRARY_DIR) + "/" + kLibraryName);
#endif
    return paths;
}

Result<const OrtApi*> load() {
    auto opened = dynlib::open_first(candidates());
    if (!opened) return fail(fmt::format("The inference library could not be loaded: {}", opened.error()));
    using GetApiBase = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBase>(dlsym(opened->handle, "OrtGetApiBase"));
    const OrtApiBase* base = get_base ? get_base() : nullptr;
    const OrtApi* api = base ? base->GetApi(kApiVersion) : nullptr;
    if (!api) {
        // Closed only on failure: the returned table points into the library, so it has to stay
        // mapped after success.
        dlclose(opened->handle);
        return fail(fmt::format("The inference library at {} does not offer API version {}", opened->path,
                                kApiVersion));
    }
    return api;
}

}  // namespace

Result<const OrtApi*> api() {
    // Loaded once; a failure is kept too, since the files do not change while we run.
    static const Result<const OrtApi*> loaded = load();
    return loaded;
}

std::string take_error(const OrtApi* api, OrtStatus* status) {
    if (!status) return {};
    // Copied before the release below, because the text belongs to the status.
    std::string message = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    return message.empty() ? "Unknown inference library error" : message;
}

}  // namespace qm::onnx
