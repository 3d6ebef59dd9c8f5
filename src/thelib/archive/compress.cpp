/*
 * Unpacks a ZIP archive by streaming one entry after another through a single buffer. For each
 * entry the name is first reduced to a relative path, its folder is then opened descriptor by
 * descriptor below the output folder, and the file is created and filled relative to that folder.
 * The archive's own device and inode are recorded before the loop, so that no entry can replace
 * it. The first failure ends the run and leaves what was already unpacked in place.
 */
#include "thelib/archive/compress.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "thelib/archive/zip_reader.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::compress {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::compress";
constexpr size_t kCopyBufferBytes = size_t(64) << 10;

// Logs a failure of ours at error level and answers it.
Error logged(std::string text) {
    LOG_ERROR(kTarget, "{}", text);
    return fail(std::move(text));
}

std::string quote_path(const std::string& path) { return debug_quote(fs::path(path)); }

std::string link_refused(const std::string& link) {
    return quote_path(link) + " is a symbolic link; unpacking never writes through a link";
}

// Folders below the output folder, opened one component at a time without
// following links. The folder of the last file is kept, as entries of one
// folder usually follow each other.
class FolderWalker {
public:
    // `root` is borrowed and not closed here: the caller keeps it open as long as the walker is
    // used.
    FolderWalker(int root, std::string root_text) : root_(root), root_text_(std::move(root_text)) {}

    // Opens (creating what is missing) the folder `rel` below the output
    // folder; `what` is the path that failure messages name.
    Result<int> open(const std::string& rel, const std::string& what) {
        // The descriptor answered stays owned by the walker, or by the caller for the output
        // folder itself. Opening another folder closes the cached one, so use the answer before
        // the next call.
        if (rel.empty()) return root_;
        if (cached_fd_.get() >= 0 && rel == cached_rel_) return cached_fd_.get();
        UniqueFd current;
        int at = root_;
        for (std::string_view part : file_path::path_parts(rel)) {
            const std::string name(part);
            constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            int fd = ::openat(at, name.c_str(), kFlags);
            if (fd < 0 && errno == ENOENT) {
                // EEXIST is no failure: something else may have made the name since the first
                // openat. The second openat decides whether it is a real folder.
                if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST)
                    return logged("Failed to create directory " + quote_path(what) + ": " + os_error_debug(errno));
                fd = ::openat(at, name.c_str(), kFlags);
            }
            if (fd < 0) {
                // Saved because the fstatat below may overwrite errno.
                int err = errno;
                struct stat st {};
                // The path up to the component that failed: for "a/b/c" failing at "b" this is the
                // output folder plus "/a/b". It relies on `part` being a view into `rel`.
                std::string walked = root_text_ + "/" + std::string(rel.data(), part.data() + part.size());
                if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    return logged("Failed to create directory " + quote_path(what) + ": " + link_refused(walked));
                return logged("Failed to create directory " + quote_path(what) + ": " + os_error_debug(err));
            }
            // Closes the parent only now that its child is open; `at` always names the descriptor
            // `current` holds.
            current.reset(fd);
            at = fd;
        }
        // The cache changes only after the whole path was opened, so a failed walk leaves the
        // earlier folder and its name matching.
        cached_rel_ = rel;
        cached_fd_.reset(current.release());
        return cached_fd_.get();
    }

private:
    int root_;
    std::string root_text_;
    std::string cached_rel_;
    UniqueFd cached_fd_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Creates or empties the regular file `name` in `folder` for the entry
// `entry_name`. A link, a folder or any other kind of file there is refused,
// and so is the archive itself (under any of its names), before anything is
// changed; a file with other hard links is replaced by a new one, so their
// content is never changed.
Result<int> create_file(int folder, const std::string& name, const std::string& target, const std::string& entry_name,
                        const struct stat& archive) {
    auto failed = [&](const std::string& why) { return logged("Failed to create file " + quote_path(target) + ": " + why); };
    auto is_archive = [&] {
        return failed("entry " + debug_quote(entry_name) + " would overwrite the archive being unpacked");
    };
    // A name such as ".." cleans down to nothing, which would make the output folder itself the
    // target.
    if (name.empty()) return failed(os_error_debug(EISDIR));
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return failed(link_refused(target));
        if (S_ISDIR(st.st_mode)) return failed(os_error_debug(EISDIR));
        if (!S_ISREG(st.st_mode)) return failed("not a regular file");
        // Must come before the unlink below, which would otherwise remove a name of the archive
        // when it has several hard links.
        if (same_file(st, archive)) return is_archive();
        // Only this name is removed; the openat below then makes a new file, and the other names
        // keep the old content.
        if (st.st_nlink > 1 && ::unlinkat(folder, name.c_str(), 0) != 0) return failed(os_error_debug(errno));
    }
    // There is no O_TRUNC because the file must pass the checks below before it loses its content.
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the name.
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == ELOOP) return failed(link_refused(target));
        return failed(os_error_debug(errno));
    }
    // What was opened is checked again: the name may have changed hands since.
    if (::fstat(fd.get(), &st) != 0) return failed(os_error_debug(errno));
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    if (same_file(st, archive)) return is_archive();
    if (st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) return failed(os_error_debug(errno));
    // The caller now owns the descriptor and has to close it.
    return fd.release();
}

// `buffer` must hold kCopyBufferBytes. A write may take less than it was given: if 65536 bytes
// were read and 40000 written, the inner loop goes on with the remaining 25536.
Status copy_entry(zip::EntryReader& entry, int out, uint8_t* buffer, const std::string& target) {
    auto failed = [&](const std::string& why) { return logged("Failed to copy file " + quote_path(target) + ": " + why); };
    for (;;) {
        Result<size_t, zip::ZipError> got = entry.read(std::span<uint8_t>(buffer, kCopyBufferBytes));
        if (!got.ok()) return failed(got.error().debug());
        if (got.value() == 0) return {};
        const uint8_t* p = buffer;
        size_t left = got.value();
        while (left > 0) {
            ssize_t n = ::write(out, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(os_error_debug(errno));
            p += n;
            left -= size_t(n);
        }
    }
}

}  // namespace

// ".." is dropped, not resolved: "a/../b" gives "a/b", and "..\x/./c.txt" gives "x/c.txt".
// Different entry names can therefore end up at the same path.
std::string safe_relative_path(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    std::string out;
    for (std::string_view part : file_path::path_parts(name, "/\\")) {
        if (part.empty() || part == "." || part == "..") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

Status unzip_to(const std::string& archive, const std::string& output_dir) {
    LOG_DEBUG(kTarget, "Unzipping {} to {}", quote_path(archive), quote_path(output_dir));

    std::error_code ec;
    fs::create_directories(output_dir, ec);
    if (ec) return logged("Failed to create directory " + quote_path(output_dir) + ": " + os_error_debug(ec.value()));

    // O_NONBLOCK keeps the open from hanging when the path names a FIFO.
    UniqueFd archive_fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (archive_fd.get() < 0) return logged("Failed to open file " + quote_path(archive) + ": " + os_error_debug(errno));

    struct stat archive_stat {};
    if (::fstat(archive_fd.get(), &archive_stat) != 0)
        return logged("Failed to open file " + quote_path(archive) + ": " + os_error_debug(errno));

    Result<zip::ZipReader, zip::ZipError> opened = zip::ZipReader::open(archive_fd.get());
    if (!opened.ok()) return logged("Failed to read zip archive " + quote_path(archive) + ": " + opened.error().debug());
    zip::ZipReader& reader = opened.value();

    // Opened without O_NOFOLLOW: the output folder itself may be a link, and only what lies below
    // it is held to the rule against links.
    UniqueFd root(::open(output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return logged("Failed to create directory " + quote_path(output_dir) + ": " + os_error_debug(errno));
    FolderWalker folders(root.get(), output_dir);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBufferBytes]);

    for (;;) {
        Result<std::optional<zip::ZipEntry>, zip::ZipError> next = reader.next();
        if (!next.ok()) return logged("Failed to read zip archive " + quote_path(archive) + ": " + next.error().debug());
        if (!next.value()) break;
        const zip::ZipEntry& entry = *next.value();

        // Opened before anything is created, so an entry that cannot be read leaves no empty file
        // behind.
        Result<std::unique_ptr<zip::EntryReader>, zip::ZipError> content = reader.open_entry(entry);
        if (!content.ok()) return fail(content.error().text());

        std::string rel = safe_relative_path(entry.name);
        std::string target = output_dir + "/" + rel;
        if (entry.is_dir()) {
            Result<int> folder = folders.open(rel, target);
            if (!folder.ok()) return std::move(folder).take_error();
            continue;
        }
        // "a/b/c.txt" splits into the folder "a/b" and the name "c.txt"; a bare "c.txt" has an
        // empty parent, which the walker answers with the output folder.
        size_t slash = rel.rfind('/');
        std::string parent_rel = slash == std::string::npos ? "" : rel.substr(0, slash);
        std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        std::string parent = parent_rel.empty() ? output_dir : output_dir + "/" + parent_rel;
        QM_TRY(int folder, folders.open(parent_rel, parent));
        QM_TRY(int created, create_file(folder, name, target, entry.name, archive_stat));
        UniqueFd out(created);
        QM_CHECK(copy_entry(*content.value(), out.get(), buffer.get(), target));
        // Closed by hand because some file systems report a failed write only at close. release()
        // comes first so that the destructor does not close it again.
        if (::close(out.release()) != 0)
            return logged("Failed to copy file " + quote_path(target) + ": " + os_error_debug(errno));
    }
    return {};
}

}  // namespace qm::compress
