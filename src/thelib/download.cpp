/*
 * Fetches a URL into a file, fresh or from where an earlier transfer stopped. choose_target picks
 * the file to write and how many bytes it already has; download_file opens it, seeks to that
 * offset and asks for the rest. FileSink then judges the response head and appends the chunks,
 * sharing the Target with download_file so that the byte count stays current. A ".part" file is
 * moved to the destination last, and a transfer that fails before that leaves it behind for a
 * later resume.
 */
#include "thelib/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "thelib/atomic_write.hpp"
#include "thelib/debug_text.hpp"
#include "thelib/log.hpp"
#include "thelib/unique_fd.hpp"

namespace qm::download {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::download";

// The file being written and whether it goes in place at the end.
struct Target {
    fs::path path;
    bool put_in_place = false;  // a ".part" file
    bool continued = false;     // resumed: keeps its bytes
    // Start of the requested range and the write offset; FileSink raises it with each chunk and
    // zeroes it on starting over.
    uint64_t present = 0;       // bytes already there
};

Result<uint64_t> size_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
    return static_cast<uint64_t>(st.st_size);
}

bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A ".part" file wins over the destination when both exist, as it holds the unfinished transfer.
// Folders are created only for a fresh start, since a file found for resuming already has its
// folder.
Result<Target> choose_target(const fs::path& destination, bool resume) {
    fs::path part = part_path_of(destination);
    if (resume && path_exists(part)) {
        QM_TRY(uint64_t size, size_of(part));
        return Target{part, true, true, size};
    }
    if (resume && path_exists(destination)) {
        QM_TRY(uint64_t size, size_of(destination));
        // The destination itself is extended here, so there is nothing to put in place afterwards.
        return Target{destination, false, true, size};
    }
    fs::path parent = destination.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            std::string text = "Failed to create parent directory: " + os_error_debug(ec.value());
            LOG_ERROR(kTarget, "{}", text);
            return fail(text);
        }
    }
    return Target{part, true, false, 0};
}

// Writes the body into the target file: each chunk (at most the client's
// 8192 bytes) is written whole before the next is received, so the file's
// length always equals the bytes received and a broken transfer can resume.
class FileSink : public http::Sink {
public:
    FileSink(int fd, Target& target, bool resume, const std::string& url)
        : fd_(fd), target_(target), resume_(resume), url_(url) {}

    // True lets the body come, false means the file needs no more bytes, and an error ends the
    // download.
    Result<bool> on_head(const http::Head& head) override {
        LOG_DEBUG(kTarget, "url {} Response: {}", debug_quote(url_), head.debug_string());
        if (head.status >= 200 && head.status <= 299) {
            // Appending a full body would corrupt the file: with 1000 bytes present and a
            // 5000-byte answer it would end up 6000 long. With nothing present, a plain 200 needs
            // no reset.
            if (target_.present > 0 && head.status != 206) {
                // The server ignored the range: its body is the whole file.
                LOG_INFO(kTarget, "The server sent the whole file; starting over: {}", debug_quote(target_.path));
                QM_CHECK(start_over());
            }
            return true;
        }
        if (head.status == 416) {
            bool empty_resource = head.field("Content-Range") == "bytes */0";
            // 416 says the range starts at or past the end: with all 5000 bytes present the
            // request was "bytes=5000-", and nothing is left to fetch. For an empty resource even
            // "bytes=0-" is refused, and the file is emptied to match.
            if ((resume_ && target_.present > 0) || empty_resource) {
                LOG_INFO(kTarget, "File already downloaded");
                if (empty_resource) QM_CHECK(start_over());
                return false;
            }
        }
        std::string text = http::status_text(head.status) + ". URL: " + url_;
        LOG_ERROR(kTarget, "Error downloading file: {}", text);
        return fail(text);
    }

    Status on_chunk(std::span<const char> chunk) override {
        QM_CHECK(write_all(fd_, std::string_view(chunk.data(), chunk.size())));
        target_.present += chunk.size();
        return {};
    }

private:
    Status start_over() {
        // Truncating does not move the file offset; without the seek the next write would leave a
        // gap of zero bytes at the front.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
        target_.present = 0;
        return {};
    }

    int fd_;
    Target& target_;
    bool resume_;
    const std::string& url_;
};

// The finished ".part" replaces the destination through the replace helper,
// then goes.
Status put_in_place(const fs::path& part, const fs::path& destination) {
    UniqueFd source(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return fail(os_error_text(errno));
    // The content is copied, not renamed, so the helper can keep an existing destination's
    // permissions; no mode is passed to override them. The ".part" file is removed only after this
    // succeeds, so a failed copy loses nothing.
    QM_CHECK(replace_file_atomic(destination, std::nullopt, [&](int fd) { return copy_all(source.get(), fd); }));
    if (::unlink(part.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace

fs::path part_path_of(const fs::path& destination) {
    fs::path part = destination;
    // Appends to the whole name and keeps the extension: "a/b.zip" gives "a/b.zip.part".
    part += ".part";
    return part;
}

Status download_file(const http::ClientOptions& client, const std::string& url, const fs::path& destination,
                     bool resume, const http::Fields& headers) {
    LOG_INFO(kTarget, "Downloading file from {} to {}", url, debug_quote(destination.string()));
    // Comes before any file is touched, so refused headers leave no new folder and no truncated
    // ".part" file.
    QM_CHECK(http::check_request_headers(headers));
    QM_TRY(Target target, choose_target(destination, resume));

    LOG_DEBUG(kTarget, "file open");
    // A fresh start empties a ".part" file left by an earlier run; a continued one must keep its
    // bytes.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (target.continued ? 0 : O_TRUNC);
    UniqueFd file(::open(target.path.c_str(), flags, 0666));
    if (file.get() < 0) return fail(os_error_text(errno));
    LOG_DEBUG(kTarget, "file seek to start: {}", target.present);
    if (::lseek(file.get(), static_cast<off_t>(target.present), SEEK_SET) < 0) return fail(os_error_text(errno));

    http::Fields request = headers;
    // Sent even when nothing is present, as "bytes=0-". The start must equal the offset sought
    // above, or the new bytes would land in the wrong place.
    if (resume) request.emplace_back("Range", "bytes=" + std::to_string(target.present) + "-");
    LOG_DEBUG(kTarget, "request send");
    FileSink sink(file.get(), target, resume, url);
    QM_CHECK(http::get(url, request, client, sink));
    file.reset();  // closed before it is read back
    if (target.put_in_place) QM_CHECK(put_in_place(target.path, destination));
    LOG_DEBUG(kTarget, "Downloaded file: {}", debug_quote(destination.string()));
    return {};
}

}  // namespace qm::download
