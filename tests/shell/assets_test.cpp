// Serving the embedded front end: lookup with fallbacks, request paths,
// decompression, MIME types, and the table the build embedded.
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qm::shell::AssetTable;
using qm::shell::EmbeddedFile;

// Packs a text for the decompression test. `size` goes in as the room in the buffer and comes back
// as the number of bytes written.
std::string brotli(const std::string& data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    // Cuts off the unused room. Left in place, its zero bytes would follow the stream, and
    // trailing data is what the decompression test expects to be refused.
    out.resize(size);
    return out;
}

// Sorted by path, as the build writes it.
const EmbeddedFile kFixture[] = {
    {"/assets/app.js", "", ""}, {"/docs.html", "", ""},     {"/guide/index.html", "", ""},
    {"/index.html", "", ""},    {"/tools.html", "", ""},    {"/tools/index.html", "", ""},
};

// Pins the order of the fallbacks: the exact path, then the path with ".html", then the folder's
// index page, and last "/index.html". "/tools" shows why the order matters, as the fixture holds
// both "/tools.html" and "/tools/index.html". A missing script also ends at the index page, not at
// null.
TEST(Assets, ResolvesWithFallbacks) {
    AssetTable table(kFixture);
    struct Case {
        const char* request;
        const char* served;
    } cases[] = {
        {"/assets/app.js", "/assets/app.js"},
        {"/docs", "/docs.html"},                // + ".html"
        {"/guide", "/guide/index.html"},        // folder + "/index.html"
        {"/guide/", "/guide/index.html"},
        {"/tools", "/tools.html"},              // ".html" comes before the folder
        {"/", "/index.html"},
        {"/settings", "/index.html"},           // a route of the page
        {"/assets/missing.js", "/index.html"},
        {"/index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const EmbeddedFile* f = table.resolve(c.request);
        // Must stop the test on null, since the next line reads through the pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->path, c.served);
    }
}

// The last fallback is itself a lookup: in a table with no "/index.html", an unknown path gives
// null, while an exact match still works. Callers of resolve therefore have to handle null.
TEST(Assets, NothingWithoutAnIndexPage) {
    const EmbeddedFile files[] = {{"/a.js", "", ""}};
    AssetTable table(files);
    EXPECT_EQ(table.resolve("/nothing"), nullptr);
    EXPECT_NE(table.resolve("/a.js"), nullptr);
}

// An accepted URI has the expected scheme and host, loses its query and fragment, and is
// percent-decoded, so "%20" becomes a space. A cut escape ("%2"), one that is not hexadecimal
// ("%zz") and an encoded NUL give nullopt for the whole URI, not a partly decoded path.
TEST(Assets, RequestPaths) {
    using qm::shell::request_path;
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"quillmarsh://localhost/", "/"},
        {"quillmarsh://localhost/assets/a.js?v=1#top", "/assets/a.js"},
        {"quillmarsh://localhost/a%20b/%E4%BD%A0.png", "/a b/\xE4\xBD\xA0.png"},
        {"quillmarsh://localhost/a%2", std::nullopt},
        {"quillmarsh://localhost/a%zz", std::nullopt},
        {"quillmarsh://localhost/a%00b", std::nullopt},
        {"quillmarsh://elsewhere/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(request_path(c.uri), c.path);
    }
}

TEST(Assets, Decompresses) {
    // The block grows from its first guess (four times the stream, at least
    // 64 KiB) by doubling: a text of one block, and texts that pass the
    // mapped size and compress far better than a quarter.
    std::string varied;
    // The product wraps at 32 bits, so the numbers jump about and the text repeats little. Each
    // step adds at most 11 characters, which puts the final length between 3,000,000 and
    // 3,000,010.
    for (uint32_t i = 0; varied.size() < 3'000'000; ++i) varied += std::to_string(i * 2654435761u) + ' ';
    // The third text is 100,003 bytes long but packs very small, so a first block of 64 KiB
    // (65,536 bytes) cannot hold it and has to double once, to 131,072.
    const std::string texts[] = {"", "small", std::string(100000, 'q') + "end", varied};
    for (const std::string& text : texts) {
        const std::string packed = brotli(text);
        auto out = qm::shell::decompress(packed);
        ASSERT_TRUE(out.ok()) << text.size() << ": " << out.error();
        EXPECT_TRUE(out->view() == text) << text.size();
        // The limit checks below need at least one byte: for an empty text, size() - 1 would wrap
        // round to the largest size_t and limit nothing.
        if (text.empty()) continue;
        EXPECT_TRUE(qm::shell::decompress(packed, text.size()).ok()) << text.size();  // the limit is inclusive
        auto over = qm::shell::decompress(packed, text.size() - 1);
        ASSERT_FALSE(over.ok()) << text.size();
        EXPECT_EQ(over.error(), "Embedded file is larger than allowed");
    }
    // Damages a valid stream in two ways, by cutting it in half and by adding one byte after its
    // end, and adds a text that was never Brotli. The extra byte matters because the stream before
    // it is complete: decoding must also check that no input is left over.
    const std::string packed = brotli(texts[2]);
    for (const std::string& damaged : {packed.substr(0, packed.size() / 2), packed + "x", std::string("not brotli at all")}) {
        auto out = qm::shell::decompress(damaged);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), "Embedded file is damaged");
    }
}

// "/assets/a.CSS" shows that the extension is matched without regard to case. In "/dir.d/noext"
// the dot belongs to the folder, so it must not count as an extension.
TEST(Assets, MimeTypes) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},          {"/assets/index-X.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},         {"/assets/a.CSS", "text/css"},
        {"/icon.png", "image/png"},            {"/a.svg", "image/svg+xml"},
        {"/f.woff2", "font/woff2"},            {"/x.ttf", "font/ttf"},
        {"/m.json", "application/json"},       {"/w.wasm", "application/wasm"},
        {"/noext", "application/octet-stream"}, {"/dir.d/noext", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::shell::mime_type_for(c.path), c.type) << c.path;
}

// The table the build made: every file decompresses, the page is there, and
// each script's digest is the SHA-256 of its content.
TEST(Assets, EmbeddedTable) {
    AssetTable table = qm::shell::embedded_frontend();
    ASSERT_NE(table.find_exact("/index.html"), nullptr);
    // Starts empty, which sorts before any path with characters in it, so the first file passes
    // the strict comparison.
    std::string_view previous;
    for (const EmbeddedFile& f : table.files()) {
        SCOPED_TRACE(std::string(f.path));
        EXPECT_LT(previous, f.path);  // sorted, no duplicates
        previous = f.path;
        auto content = qm::shell::decompress(f.brotli);
        ASSERT_TRUE(content.ok()) << content.error();
        // Only scripts carry a digest. For other files it must be empty, and the hashing below is
        // skipped.
        bool script = f.path.ends_with(".js") || f.path.ends_with(".mjs") || f.path.ends_with(".cjs");
        if (!script) {
            EXPECT_EQ(f.digest, "");
            continue;
        }
        // GLib returns the hash as 64 hexadecimal digits, in a string that the caller must free.
        gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                 content->data.get(), content->size);
        guint8 raw[32];
        // Turns each pair of digits into one byte: i = 1 reads digits 2 and 3, and "ff" becomes
        // 255. The digest is the Base64 of these 32 raw bytes, not of the hexadecimal text.
        for (int i = 0; i < 32; ++i) raw[i] = static_cast<guint8>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
        g_free(hex);
        gchar* b64 = g_base64_encode(raw, sizeof raw);
        // The single quotes are part of the stored digest, which has the form of a hash source in
        // a Content-Security-Policy.
        EXPECT_EQ(f.digest, std::string("'sha256-") + b64 + "'");
        g_free(b64);
    }
}

}  // namespace

// A file may be cached for good only if its name changes with its content. The accepted names lie
// directly in "/assets/" and end in "-" and eight hash characters before the extension. In
// "useSelect-a_b-C9dX" those eight are "a_b-C9dX", so splitting at the last "-" would find only
// four.
TEST(Assets, OnlyHashedBundlerFilesAreCached) {
    struct Case {
        const char* served;
        bool cached;
    } cases[] = {
        {"/assets/index-NwPDOT_g.js", true},
        {"/assets/index-BtlrHVIJ.css", true},
        {"/assets/useSelect-a_b-C9dX.js", true},  // a hash may hold "-" and "_"
        {"/index.html", false},                   // names the current hashed files
        {"/basic.css", false},
        {"/icon.png", false},
        {"/assets/logo.png", false},               // no hash in the name
        {"/assets/x-abcdefg.js", false},           // seven characters are no hash
        {"/assets/sub/x-NwPDOT_g.js", false},
        {"/assetsx/index-NwPDOT_g.js", false},
        {"/assets/index-NwPD%T_g.js", false},
    };
    for (const auto& c : cases) {
        // Anything other than "no-cache" counts as cached here; the check after the loop pins the
        // exact header value, whose max-age is 365 days in seconds.
        bool cached = qm::shell::cache_control_for(c.served) != "no-cache";
        EXPECT_EQ(cached, c.cached) << c.served;
    }
    EXPECT_EQ(qm::shell::cache_control_for("/assets/index-NwPDOT_g.js"), "public, max-age=31536000, immutable");
}
