// The program's side of quillmarsh-deferred.so (see deferred.hpp): the
// functions of the table under their usual names, each opening the module
// on its first call. Only the program links this file.
#include <dlfcn.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "thelib/deferred/deferred.hpp"
#include "thelib/fs/exif.hpp"
#include "thelib/image/image_decoders.hpp"
#include "thelib/process/dynamic_library.hpp"
#include "thelib/process/sys.hpp"

namespace qm::deferred {

namespace {

std::vector<std::string> candidates() {
    std::vector<std::string> paths;
    for (const auto& place : sys::program_file_places(kModuleName)) paths.push_back(place.string());
    return paths;
}

Result<const Table*> load() {
    auto opened = dynlib::open_first(candidates());
    if (!opened) return fail(fmt::format("The library module could not be loaded: {}", opened.error()));
    auto entry = reinterpret_cast<EntryFunction>(dlsym(opened->handle, kEntryName));
    const Table* table = entry ? entry() : nullptr;
    if (!table || table->version != kTableVersion || table->size != sizeof(Table)) {
        dlclose(opened->handle);
        return fail(fmt::format("The library module at {} does not belong to this program", opened->path));
    }
    return table;
}

Result<const Table*> table() {
    // Loaded once; a failure is kept too, since the files do not change while we run.
    static const Result<const Table*> loaded = load();
    return loaded;
}

}  // namespace

}  // namespace qm::deferred

namespace qm::image {

Result<Image> decode_jpeg(Bytes file) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->decode_jpeg(file);
}

Result<Image> decode_tiff(Bytes file) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->decode_tiff(file);
}

Result<Image> decode_exr(Bytes file) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->decode_exr(file);
}

}  // namespace qm::image

namespace qm::exif {

Result<std::optional<std::string>> read_field(const std::string& path, const std::string& key) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->exif_read_field(path, key);
}

}  // namespace qm::exif

namespace qm::svg {

Result<RenderedPng> svg_to_png(std::string_view svg_text, uint32_t width, uint32_t height) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->svg_to_png(svg_text, width, height);
}

}  // namespace qm::svg

namespace qm::http {

Status get(const std::string& url, const Fields& headers, const ClientOptions& options, Sink& sink) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->http_get(url, headers, options, sink);
}

Result<std::string> get_text(const std::string& url, const ClientOptions& options, size_t max_bytes) {
    QM_TRY(const deferred::Table* table, deferred::table());
    return table->http_get_text(url, options, max_bytes);
}

}  // namespace qm::http
