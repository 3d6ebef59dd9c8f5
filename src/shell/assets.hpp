// The front-end files built into the program: brotli streams looked up by
// path, decompressed when served.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "thelib/base/large_block.hpp"
#include "thelib/base/result.hpp"

namespace qm::shell {

struct EmbeddedFile {
    std::string_view path;    // from the origin's root, with a leading "/"
    std::string_view brotli;  // the whole content as one brotli stream
    std::string_view digest;  // "'sha256-<Base64>'" for scripts, empty otherwise
};

class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

    // Exact path, then path + ".html", then path + "/index.html", last
    // "/index.html". Nothing when even that is missing.
    const EmbeddedFile* resolve(std::string_view path) const;
    const EmbeddedFile* find_exact(std::string_view path) const;
    std::span<const EmbeddedFile> files() const { return files_; }

private:
    std::span<const EmbeddedFile> files_;  // sorted by path
};

// The table built from the front end at build time.
AssetTable embedded_frontend();

// A decompressed file: `size` bytes at `data`, a block of allocate_block, so
// a large file's pages go back to the system when it is freed.
struct Content {
    BlockPtr data;
    size_t size = 0;
    std::string_view view() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

// Decompresses one stream, the decoder's own memory taken with allocate_block
// too; refuses a stream that is damaged or larger than `limit` bytes once
// decompressed.
Result<Content> decompress(std::string_view brotli, size_t limit = 256u << 20);

// The MIME type of a served file, by its extension.
std::string_view mime_type_for(std::string_view path);

// The Cache-Control header of a served file: the bundler's files under
// "/assets/" carry a hash of their content in their name ("index-NwPDOT_g.js"),
// so they may be kept for good; any other file is checked again each time.
std::string_view cache_control_for(std::string_view served_path);

// The path part of a request URI "quillmarsh://localhost/a/b?x#y" ->
// "/a/b", percent-decoded; nothing when the URI is not of the app's origin
// or the path is not valid.
std::optional<std::string> request_path(std::string_view uri);

}  // namespace qm::shell
