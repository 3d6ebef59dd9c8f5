// thelib/deferred: the functions loaded on first use, and their loader. The top of
// thelib: may include any of its folders, and none of them includes this one.
//
// Functions whose libraries (exiv2, OpenEXR, libtiff, libjpeg-turbo, librsvg,
// libcurl) the program does not load at start: they are built into the
// module quillmarsh-deferred.so, which the program opens the first time one
// of them is called (deferred_loader.cpp) and which hands out this table.
// Loading those libraries and resolving their symbols would otherwise cost
// every start tens of milliseconds and several MiB. Tests and tools link the
// functions themselves and never use the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/svg.hpp"
#include "thelib/net/http_client.hpp"

namespace qm::deferred {

inline constexpr const char* kModuleName = "quillmarsh-deferred.so";
inline constexpr const char* kEntryName = "quillmarsh_deferred_table";
inline constexpr uint32_t kTableVersion = 1;

struct Table {
    uint32_t version;  // kTableVersion of the module's build
    size_t size;       // sizeof(Table) there
    Result<image::Image> (*decode_jpeg)(std::span<const uint8_t> file);
    Result<image::Image> (*decode_tiff)(std::span<const uint8_t> file);
    Result<image::Image> (*decode_exr)(std::span<const uint8_t> file);
    Result<std::optional<std::string>> (*exif_read_field)(const std::string& path, const std::string& key);
    Result<svg::RenderedPng> (*svg_to_png)(std::string_view svg_text, uint32_t width, uint32_t height);
    Status (*http_get)(const std::string& url, const http::Fields& headers, const http::ClientOptions& options,
                       http::Sink& sink);
    Result<std::string> (*http_get_text)(const std::string& url, const http::ClientOptions& options,
                                         size_t max_bytes);
};

// The signature of the module's one exported function.
using EntryFunction = const Table* (*)();

}  // namespace qm::deferred
