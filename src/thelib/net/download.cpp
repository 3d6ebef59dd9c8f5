#include "thelib/net/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/atomic_write.hpp"

namespace qm::download {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::download";

// The file being written and whether it goes in place at the end.
struct Target {
    fs::path path;
    bool put_in_place = false;  // a ".part" file
    bool continued = false;     // holds bytes from before this call
    uint64_t present = 0;       // bytes in it
    bool created = false;       // by this call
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

Error part_not_regular(const fs::path& part) {
    return fail("The partial download file is not a regular file: " + part.string());
}

// Whether the ".part" file is there; anything but a regular file (a link
// included) is refused: it is never written through.
Result<bool> part_exists(const fs::path& part) {
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return fail(os_error_text(errno));
    }
    if (!S_ISREG(st.st_mode)) return part_not_regular(part);
    return true;
}

Result<Target> choose_target(const fs::path& destination, bool resume) {
    fs::path part = part_path_of(destination);
    QM_TRY(bool has_part, part_exists(part));
    if (resume && has_part) {
        QM_TRY(uint64_t size, size_of(part));
        return Target{part, true, true, size};
    }
    if (resume && path_exists(destination)) {
        QM_TRY(uint64_t size, size_of(destination));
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

// Opens the target for writing, emptied unless it is continued. A ".part"
// file is opened without following a link and must be a regular file with
// no other name; a shared lock on it tells other calls that it is in use.
Result<UniqueFd> open_target(Target& target) {
    if (!target.put_in_place) {
        UniqueFd file(::open(target.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (file.get() < 0) return fail(os_error_text(errno));
        return file;
    }
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd file(::open(target.path.c_str(), flags | O_CREAT | O_EXCL, 0666));
    target.created = file.get() >= 0;
    if (file.get() < 0 && errno == EEXIST) file.reset(::open(target.path.c_str(), flags));
    if (file.get() < 0) return errno == ELOOP ? part_not_regular(target.path) : fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return part_not_regular(target.path);
    // Another name for the same file (a hard link someone put there) means
    // it is not one we made: writing it would write that other file.
    if (st.st_nlink > 1) {
        return fail("The partial download file has other names (hard links): " + target.path.string());
    }
    (void)::flock(file.get(), LOCK_SH);
    if (!target.continued && ::ftruncate(file.get(), 0) != 0) return fail(os_error_text(errno));
    return file;
}

// Removes the ".part" file open as `fd` (with `empty_only`: when it holds no
// byte), unless its name now names another file or another call has it open.
void remove_part(const Target& target, int fd, bool empty_only) {
    struct stat open_file {}, named {};
    if (::fstat(fd, &open_file) != 0 || ::lstat(target.path.c_str(), &named) != 0) return;
    if (open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino) return;
    if (empty_only && open_file.st_size != 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)::unlink(target.path.c_str());
}

// The total of a 416 answer's "Content-Range: bytes */<total>".
std::optional<uint64_t> unsatisfied_range_total(const std::string& field) {
    constexpr std::string_view prefix = "bytes */";
    if (field.size() <= prefix.size() || field.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    uint64_t total = 0;
    const char* end = field.data() + field.size();
    auto [at, ec] = std::from_chars(field.data() + prefix.size(), end, total);
    if (ec != std::errc() || at != end) return std::nullopt;
    return total;
}

// Writes the body into the target file: each chunk (at most the client's
// 8192 bytes) is written whole before the next is received, so the file's
// length always equals the bytes received and a broken transfer can resume.
class FileSink : public http::Sink {
public:
    FileSink(int fd, Target& target, bool range_asked, const std::string& url)
        : fd_(fd), target_(target), range_asked_(range_asked), url_(url) {}

    // A 416 told that the file does not hold the whole resource.
    bool stale() const { return stale_; }

    Result<bool> on_head(const http::Head& head) override {
        LOG_DEBUG(kTarget, "url {} Response: {}", debug_quote(url_), head.debug_string());
        if (head.status >= 200 && head.status <= 299) {
            if (target_.present > 0 && head.status != 206) {
                // The server ignored the range: its body is the whole file.
                LOG_INFO(kTarget, "The server sent the whole file; starting over: {}", debug_quote(target_.path));
                QM_CHECK(start_over());
            }
            return true;
        }
        if (head.status == 416) {
            // Whole only when the file holds exactly the size the server names.
            auto total = unsatisfied_range_total(head.field("Content-Range"));
            if (total && *total == target_.present) {
                LOG_INFO(kTarget, "File already downloaded");
                return false;
            }
            if (range_asked_) {
                LOG_INFO(kTarget, "{} holds {} bytes, not the {} the server names; downloading it afresh",
                         debug_quote(target_.path), target_.present,
                         total ? std::to_string(*total) : std::string("unknown number"));
                stale_ = true;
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
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
        target_.present = 0;
        return {};
    }

    int fd_;
    Target& target_;
    bool range_asked_;
    bool stale_ = false;
    const std::string& url_;
};

// The finished ".part" replaces the destination through the replace helper,
// then goes.
Status put_in_place(const fs::path& part, const fs::path& destination) {
    UniqueFd source(::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return fail(os_error_text(errno));
    QM_CHECK(replace_file_atomic(destination, std::nullopt, [&](int fd) { return copy_all(source.get(), fd); }));
    if (::unlink(part.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

// One request into the file: true once the destination is whole, false when
// a 416 showed the file it continued to be stale.
Result<bool> fetch(const http::ClientOptions& client, const std::string& url, const fs::path& destination,
                   bool resume, const http::Fields& headers) {
    QM_TRY(Target target, choose_target(destination, resume));
    LOG_DEBUG(kTarget, "file open");
    QM_TRY(UniqueFd file, open_target(target));
    LOG_DEBUG(kTarget, "file seek to start: {}", target.present);
    if (::lseek(file.get(), static_cast<off_t>(target.present), SEEK_SET) < 0) return fail(os_error_text(errno));

    http::Fields request = headers;
    if (resume) request.emplace_back("Range", "bytes=" + std::to_string(target.present) + "-");
    LOG_DEBUG(kTarget, "request send");
    FileSink sink(file.get(), target, resume, url);
    if (Status got = http::get(url, request, client, sink); !got) {
        // One this call made that holds no byte is of no use for a resume.
        if (target.put_in_place && target.created) remove_part(target, file.get(), true);
        return std::move(got).take_error();
    }
    if (sink.stale()) {
        // Discarded; a stale destination stays until a new download is whole.
        if (target.put_in_place) remove_part(target, file.get(), false);
        return false;
    }
    file.reset();  // closed before it is read back
    if (target.put_in_place) QM_CHECK(put_in_place(target.path, destination));
    return true;
}

}  // namespace

fs::path part_path_of(const fs::path& destination) {
    fs::path part = destination;
    part += ".part";
    return part;
}

Status download_file(const http::ClientOptions& client, const std::string& url, const fs::path& destination,
                     bool resume, const http::Fields& headers) {
    LOG_INFO(kTarget, "Downloading file from {} to {}", url, debug_quote(destination.string()));
    QM_CHECK(http::check_request_headers(headers));
    QM_TRY(bool whole, fetch(client, url, destination, resume, headers));
    // Afresh without a range: a 416 is then whole (an empty resource) or an error.
    if (!whole) QM_CHECK(fetch(client, url, destination, false, headers));
    LOG_DEBUG(kTarget, "Downloaded file: {}", debug_quote(destination.string()));
    return {};
}

}  // namespace qm::download
