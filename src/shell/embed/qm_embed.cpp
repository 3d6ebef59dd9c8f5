// Build-time tool: compresses every file of a folder with brotli into one
// blob and writes the C++ table that the window shell serves them from.
//
//   qm-embed <folder> <out.cpp> <out.bin>
//
// Outputs are only rewritten when their content changes.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One file on its way into the table. The folder walk fills `path` and `file`, a worker thread the
// other two; `digest` stays empty for files that are not scripts.
struct Entry {
    std::string path;  // "/assets/x.js"
    fs::path file;
    std::string compressed;
    std::string digest;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leaving an equal file alone keeps its modification time, so a build that goes by timestamps does
// not redo what depends on it. New content goes to a ".tmp" file beside the target, which keeps
// the rename within one file system and never shows a half-written target.
void write_if_changed(const fs::path& p, const std::string& content) {
    std::error_code ec;
    if (fs::exists(p, ec) && read_all(p) == content) return;
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            std::fprintf(stderr, "qm-embed: cannot write %s\n", tmp.c_str());
            std::exit(1);
        }
    }
    // The block above has ended, so the stream is flushed and closed before the rename.
    fs::rename(tmp, p);
}

// Decides which entries get a digest, and also selects brotli's text mode. The comparison is
// case-sensitive, and the size test keeps the subtraction from wrapping on short paths.
bool is_script(const std::string& path) {
    for (const char* ext : {".js", ".mjs", ".cjs"}) {
        size_t n = std::char_traits<char>::length(ext);
        if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return true;
    }
    return false;
}

std::string compress(const std::string& data, const std::string& path) {
    // The best quality for the usual files; very large ones take a faster
    // setting so that a build stays quick.
    int quality = data.size() > (2u << 20) ? 9 : BROTLI_MAX_QUALITY;
    // The mode is only a hint to the encoder; the stream decodes the same way whichever is used.
    BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
    if (is_script(path) || path.ends_with(".html") || path.ends_with(".css") || path.ends_with(".json") ||
        path.ends_with(".svg"))
        mode = BROTLI_MODE_TEXT;
    // `size` is the room available going into the encoder and the real length coming out, to which
    // `out` is then cut. The bound is 0 when it does not fit a size_t, hence the fallback.
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        std::fprintf(stderr, "qm-embed: cannot compress %s\n", path.c_str());
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// Hashes the uncompressed bytes, since a browser compares the digest with the script text it
// receives after decoding. The single quotes belong to the Content-Security-Policy source form.
std::string script_digest(const std::string& data) {
    guint8 digest[32];
    gsize len = sizeof digest;
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), data.size());
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    std::string out = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return out;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            // Always three octal digits: such an escape ends there, so a digit that follows in the
            // text is not drawn into it, as it would be after "\x". The byte 0xC3 becomes \303.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qm-embed <folder> <out.cpp> <out.bin>\n");
        return 2;
    }
    fs::path root = argv[1];
    fs::path out_cpp = argv[2];
    // This path is written into the .incbin line, and the assembler may run in another directory,
    // so it has to be absolute.
    fs::path out_bin = fs::absolute(argv[3]);
    std::vector<Entry> entries;
    std::error_code ec;
    // With the error-code overloads a failed walk ends the loop instead of throwing, and the check
    // after it reports the error.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // With the root "dist", the file "dist/assets/x.js" becomes "/assets/x.js".
        std::string rel = "/" + fs::relative(it->path(), root).generic_string();
        entries.push_back({rel, it->path(), {}, {}});
    }
    if (ec) {
        std::fprintf(stderr, "qm-embed: cannot read %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    // AssetTable::find_exact does a binary search on the generated array, so this order is
    // required. It also makes the output independent of the order in which the directory is
    // walked.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0, and without a worker nothing would be compressed.
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < n; ++t) {
        workers.emplace_back([&] {
            // The atomic counter gives each index to one thread, so entries are filled without a
            // lock, provided the vector itself does not change meanwhile. With 3 entries and 8
            // threads the counter ends at 11, as each thread steps past the end once.
            for (size_t i; (i = next++) < entries.size();) {
                std::string data = read_all(entries[i].file);
                entries[i].compressed = compress(data, entries[i].path);
                if (is_script(entries[i].path)) entries[i].digest = script_digest(data);
            }
        });
    }
    // The entries may be read only after all workers have finished.
    for (auto& w : workers) w.join();

    std::string blob;
    std::ostringstream table;
    for (const Entry& e : entries) {
        // The blob's size before the append is this entry's offset, so the row must be written
        // first: streams of 100 and 40 bytes get offsets 0 and 100.
        table << "    {" << cpp_string(e.path) << ", {qm_frontend_blob + " << blob.size() << ", "
              << e.compressed.size() << "}, " << cpp_string(e.digest) << "},\n";
        blob += e.compressed;
    }
    if (blob.empty()) blob.push_back('\0');
    std::ostringstream cpp;
    // The assembler copies the blob straight into read-only data, which spares the compiler a huge
    // literal; `.previous` returns to the section that was active before.
    cpp << "// Generated by qm-embed from the front end's built files.\n"
        << "#include \"shell/assets.hpp\"\n\n"
        << "__asm__(\".section .rodata\\n.balign 16\\n.global qm_frontend_blob\\nqm_frontend_blob:\\n"
        << ".incbin \\\"" << out_bin.generic_string() << "\\\"\\n.previous\\n\");\n"
        << "extern \"C\" const char qm_frontend_blob[];\n\n"
        << "namespace qm::shell {\nnamespace {\nconst EmbeddedFile kFiles[] = {\n"
        << table.str() << "};\n}  // namespace\n\n"
        << "AssetTable embedded_frontend() { return AssetTable(kFiles); }\n\n}  // namespace qm::shell\n";
    // A change that keeps every length can alter the blob and leave the C++ text as it was, so the
    // build must make the object file depend on both outputs.
    write_if_changed(out_bin, blob);
    write_if_changed(out_cpp, cpp.str());
    std::printf("qm-embed: %zu files, %zu bytes compressed\n", entries.size(), blob.size());
    return 0;
}
