/*
 * Takes a request from URI to bytes in separate steps that the caller chains: request_path gives a
 * decoded path, AssetTable::resolve finds an entry for it, and decompress unpacks that entry's
 * `brotli`. The MIME type and cache header are worked out from the text of a path alone, so after
 * a fallback to another file the result depends on which path the caller passes. The table is a
 * view of an array it does not own, and entries point into that array.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "shell/origin.hpp"

namespace qm::shell {

// Binary search, so `files_` must be sorted by path in plain byte order. lower_bound may stop at
// the end or at a greater path, hence both checks before the entry is returned.
const EmbeddedFile* AssetTable::find_exact(std::string_view path) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    return it != files_.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedFile* AssetTable::resolve(std::string_view path) const {
    std::string p(path);
    // Table paths begin with "/", so "about" is looked up as "/about" and an empty path as "/".
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    if (auto f = find_exact(p)) return f;
    if (auto f = find_exact(p + ".html")) return f;
    // Trailing slashes go first, so "/docs/" leads to "/docs/index.html". A lone "/" is cleared,
    // or the lookup would be for "//index.html".
    std::string folder = p;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") folder.clear();
    if (auto f = find_exact(folder + "/index.html")) return f;
    return find_exact("/index.html");
}

Result<Content> decompress(std::string_view brotli, size_t limit) {
    const auto allocate = [](void*, size_t size) { return allocate_block(size); };
    const auto release = [](void*, void* block) { free_block(block); };
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(allocate, release, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return fail("Cannot create the brotli decoder");
    // A first guess of four times the stream (page texts shrink to about a
    // quarter), grown by doubling.
    size_t capacity = std::min(limit, std::max<size_t>(brotli.size() * 4, 64u << 10));
    Content out;
    out.data.reset(static_cast<uint8_t*>(allocate_block(capacity)));
    if (!out.data) return fail("Cannot decompress an embedded file: out of memory");
    size_t avail_in = brotli.size();
    auto next_in = reinterpret_cast<const uint8_t*>(brotli.data());
    // Each round writes into the free tail of the block. The decoder keeps its place in `state`,
    // `next_in` and `avail_in`, so after a growth it goes on instead of starting again. A 10 KiB
    // stream starts with 64 KiB of room, then gets 128, then 256.
    for (;;) {
        size_t avail_out = capacity - out.size;
        uint8_t* next_out = out.data.get() + out.size;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.size = capacity - avail_out;
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // The whole stream was handed over at once, so a request for more input means it is
            // cut short; bytes left after its end count as damage too.
            if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return fail("Embedded file is damaged");
            return out;
        }
        if (capacity == limit) return fail("Embedded file is larger than allowed");
        capacity = std::min(limit, 2 * capacity);
        void* grown = resize_block(out.data.get(), capacity);
        if (!grown) return fail("Cannot decompress an embedded file: out of memory");
        (void)out.data.release();  // moved into `grown`
        out.data.reset(static_cast<uint8_t*>(grown));
    }
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},          {"htm", "text/html"},
        {"js", "text/javascript"},      {"mjs", "text/javascript"},
        {"cjs", "text/javascript"},     {"css", "text/css"},
        {"json", "application/json"},   {"map", "application/json"},
        {"wasm", "application/wasm"},   {"svg", "image/svg+xml"},
        {"png", "image/png"},           {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
        {"webp", "image/webp"},         {"ico", "image/x-icon"},
        {"avif", "image/avif"},         {"ttf", "font/ttf"},
        {"otf", "font/otf"},            {"woff", "font/woff"},
        {"woff2", "font/woff2"},        {"txt", "text/plain"},
        {"xml", "application/xml"},     {"webmanifest", "application/manifest+json"},
    };
    // The dot is searched in the last segment only, so "/v1.2/readme" has no extension.
    // "app.js.map" counts as "map".
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

std::string_view cache_control_for(std::string_view served_path) {
    constexpr std::string_view kFolder = "/assets/";
    constexpr size_t kHashLength = 8;
    if (served_path.substr(0, kFolder.size()) != kFolder) return "no-cache";
    std::string_view name = served_path.substr(kFolder.size());
    // The stem ends at the first dot: "index-NwPDOT_g.js" gives 14 characters, with the dash
    // expected at 14 - 8 - 1 = 5. The size test must come before that subtraction, which would
    // wrap on a short stem. The position is fixed because the hash may itself contain dashes.
    size_t dot = name.find('.');
    std::string_view stem = name.substr(0, dot);
    if (name.find('/') != std::string_view::npos || dot == std::string_view::npos || stem.size() <= kHashLength ||
        stem[stem.size() - kHashLength - 1] != '-') {
        return "no-cache";
    }
    for (char c : stem.substr(stem.size() - kHashLength)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return "no-cache";
    }
    return "public, max-age=31536000, immutable";
}

std::optional<std::string> request_path(std::string_view uri) {
    if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return std::nullopt;
    std::string_view rest = uri.substr(kAppOrigin.size() - 1);  // keeps the "/"
    // The query is cut off before decoding, so an encoded "%3F" stays in the path as a "?".
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            // Digits missing at the end count as invalid, so "%4" refuses the whole path, while
            // "%2F" gives 2 * 16 + 15 = 47, a "/".
            int hi = i + 1 < rest.size() ? hex(rest[i + 1]) : -1;
            int lo = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" is refused as well as a raw zero byte.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

}  // namespace qm::shell
