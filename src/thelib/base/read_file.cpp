/*
 * Opens a file, checks type and size on the descriptor, then reads to the end under the limit of
 * its FileKind. The size is checked twice: fstat refuses a large file before a byte is read, and
 * the read loop catches what fstat did not show.
 */
#include "thelib/base/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "thelib/base/debug_text.hpp"

namespace qm {

namespace {

std::string size_text(uint64_t bytes) {
    // 64 * kMiB reads "64 MiB", while 1500000 stays "1500000 bytes".
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

Error too_large(const std::filesystem::path& path, const FileKind& kind) {
    return fail(fmt::format("File too large: {} is larger than {}, the limit for {}", path.string(),
                            size_text(kind.max_bytes), kind.name));
}

}  // namespace

Result<OpenedFile> open_regular_file(const std::filesystem::path& path, const FileKind& kind) {
    OpenedFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd.get() < 0) return fail(os_error_text(errno));
    if (::fstat(file.fd.get(), &file.st) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(file.st.st_mode)) return fail("Path is not a file: " + path.string());
    if (static_cast<uint64_t>(file.st.st_size) > kind.max_bytes) return too_large(path, kind);
    return file;
}

Result<std::string> read_opened_file(OpenedFile& file, const std::filesystem::path& path, const FileKind& kind) {
    std::string data;
    // The size is only a hint for the reservation: files under /proc commonly report 0 and still
    // have content, so the loop runs until read returns 0.
    data.reserve(static_cast<size_t>(file.st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(file.fd.get(), buf, sizeof buf);
        if (n == 0) return data;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // Tested before the append, so data never holds more than max_bytes; reaching the limit
        // exactly is allowed.
        if (data.size() + static_cast<uint64_t>(n) > kind.max_bytes) return too_large(path, kind);
        data.append(buf, static_cast<size_t>(n));
    }
}

Result<std::string> read_whole_file(const std::filesystem::path& path, const FileKind& kind) {
    QM_TRY(OpenedFile file, open_regular_file(path, kind));
    return read_opened_file(file, path, kind);
}

Result<Json> load_json_file(const std::filesystem::path& path) {
    QM_TRY(std::string text, read_whole_file(path, kJsonFile));
    return parse_json(text);
}

}  // namespace qm
