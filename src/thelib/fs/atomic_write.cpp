#include "thelib/fs/atomic_write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unique_fd.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::atomic_write";
constexpr int kMaxLinkHops = 40;  // the kernel's own limit (ELOOP)
// Room for ".", ".tmp-" or ".backup-" and the digits within a 255-byte name.
constexpr size_t kMaxNameInTemporary = 200;

std::mutex backup_folder_mutex;
fs::path backup_folder_path;

fs::path backup_folder() {
    std::lock_guard lock(backup_folder_mutex);
    return backup_folder_path;
}

std::string random_digits() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ull);
}

// The file `path` names once symbolic links in its last component are
// followed (links in its folders the kernel follows). A path that names
// nothing is answered as it is.
Result<fs::path> follow_links(fs::path path) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == kMaxLinkHops) return fail(os_error_text(ELOOP));
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) return fail(os_error_text(errno));
        if (static_cast<size_t>(n) == sizeof buf) return fail(os_error_text(ENAMETOOLONG));
        fs::path target(std::string(buf, static_cast<size_t>(n)));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

fs::path folder_of(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

std::string temporary_prefix(const fs::path& file) {
    return "." + file.filename().string().substr(0, kMaxNameInTemporary) + ".tmp-";
}

std::string backup_prefix(const fs::path& file) {
    return file.filename().string().substr(0, kMaxNameInTemporary) + ".backup-";
}

bool is_temporary_of(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Closes `fd`, answering the error a delayed write reports there.
Status close_checked(UniqueFd& fd) {
    int raw = fd.release();
    if (::close(raw) != 0 && errno != EINTR) return fail(os_error_text(errno));
    return {};
}

// Makes the names in `folder` durable (a name just added or renamed).
void sync_folder(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

// A new file beside the target, removed again unless it was renamed into place.
// It is locked while it lives, so remove_leftover_temporaries can tell one
// being written from one a killed process left.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // An errno on failure.
    int create(const fs::path& target, mode_t perms) {
        fs::path dir = folder_of(target);
        std::string prefix = temporary_prefix(target);
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path candidate = dir / (prefix + random_digits());
            fd_.reset(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perms));
            if (fd_.get() >= 0) {
                path_ = candidate;
                (void)::flock(fd_.get(), LOCK_EX);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int fd() const { return fd_.get(); }

    Status put_in_place(const fs::path& target) {
        if (::fsync(fd_.get()) != 0) return fail(os_error_text(errno));
        QM_CHECK(close_checked(fd_));
        if (::rename(path_.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
        path_.clear();
        return {};
    }

    // Syncs the file and gives it a free name "<prefix><digits>" in its folder,
    // which it keeps; the open file stays with the caller.
    Result<fs::path> keep_as(const std::string& prefix, UniqueFd& fd) {
        if (::fsync(fd_.get()) != 0) return fail(os_error_text(errno));
        fs::path dir = folder_of(path_);
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path name = dir / (prefix + random_digits());
            int moved = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
            if (moved != 0 && errno == EINVAL) {
                // A file system without that flag: a new link fails on a taken name too.
                moved = ::link(path_.c_str(), name.c_str());
                if (moved == 0) (void)::unlink(path_.c_str());
            }
            if (moved == 0) {
                path_.clear();
                sync_folder(dir);
                fd = std::move(fd_);
                return name;
            }
            if (errno != EEXIST) return fail(os_error_text(errno));
        }
        return fail(os_error_text(EEXIST));
    }

private:
    UniqueFd fd_;
    fs::path path_;
};

std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The extended attribute names of `path` (not following a link), or of `fd`.
Result<std::vector<std::string>> xattr_names(const fs::path* path, int fd) {
    for (;;) {
        ssize_t size = path ? ::llistxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return fail(os_error_text(errno));
        }
        std::string list(static_cast<size_t>(size), '\0');
        ssize_t got = path ? ::llistxattr(path->c_str(), list.data(), list.size())
                           : ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // grew in between
        if (got < 0) return fail(os_error_text(errno));
        list.resize(static_cast<size_t>(got));
        return split_names(list);
    }
}

// Gives the temporary file exactly the extended attributes of `target`
// (access-control lists included); false when one cannot be set.
bool copy_xattrs(const fs::path& target, int fd) {
    auto wanted = xattr_names(&target, -1);
    auto present = xattr_names(nullptr, fd);
    if (!wanted || !present) return false;
    for (const auto& name : *present) {
        bool kept = false;
        for (const auto& w : *wanted) kept = kept || w == name;
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0) return false;
    }
    for (const auto& name : *wanted) {
        ssize_t size = ::lgetxattr(target.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return false;
        std::string value(static_cast<size_t>(size), '\0');
        size = ::lgetxattr(target.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0) return false;
        if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(size), 0) != 0) return false;
    }
    return true;
}

// Gives the temporary file the owner, group, permission bits and extended
// attributes the replaced file has (the bits: `mode` when given); false when
// one of them cannot be kept.
bool take_identity(int fd, const fs::path& target, const struct stat& old, std::optional<mode_t> mode) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    // The owner first: changing it may clear the set-user-ID bit.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (!copy_xattrs(target, fd)) return false;
    return ::fchmod(fd, mode ? *mode & 07777 : old.st_mode & 07777) == 0;
}

// A complete, synced copy of a file's content under a name that says what it
// is, kept while the file is rewritten in place.
struct Backup {
    UniqueFd fd;
    fs::path path;
};

std::string no_backup_text(const fs::path& target, const std::string& reason) {
    return "Cannot rewrite " + target.string() + " in place: no backup copy of it can be made: " + reason;
}

// Copies what `fd` holds into a backup beside `target` or, when that folder
// cannot be written, into the backup folder.
Result<Backup> make_backup(int fd, const fs::path& target) {
    fs::path place = target;
    TemporaryFile copy;
    if (int e = copy.create(place, 0600)) {
        fs::path folder = backup_folder();
        if (folder.empty()) return fail(no_backup_text(target, os_error_text(e)));
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(no_backup_text(target, os_error_text(errno)));
        }
        place = folder / target.filename();
        if (int again = copy.create(place, 0600)) return fail(no_backup_text(target, os_error_text(again)));
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    if (Status copied = copy_all(fd, copy.fd()); !copied) return fail(no_backup_text(target, copied.error()));
    Backup backup;
    auto kept = copy.keep_as(backup_prefix(place), backup.fd);
    if (!kept) return fail(no_backup_text(target, kept.error()));
    backup.path = *kept;
    LOG_INFO(kTarget, "Rewriting {} in place; its content is kept in {} until the new content is whole",
             debug_quote(target), debug_quote(backup.path));
    return backup;
}

Status set_times(int fd, const FileTimes& times) {
    const struct timespec both[2] = {times.access, times.modified};
    if (::futimens(fd, both) != 0) return fail(os_error_text(errno));
    return {};
}

// Empties the file and writes the new content, bits and times, synced.
Status rewrite(int fd, std::optional<mode_t> mode, const Fill& fill, const std::optional<FileTimes>& times) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    if (mode && ::fchmod(fd, *mode & 07777) != 0) return fail(os_error_text(errno));
    QM_CHECK(fill(fd));
    if (times) QM_CHECK(set_times(fd, *times));
    if (::fsync(fd) != 0) return fail(os_error_text(errno));
    return {};
}

// Writes the backup's content, and the bits and times of `old`, back.
Status restore(int fd, Backup& backup, const struct stat& old) {
    if (::lseek(backup.fd.get(), 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    QM_CHECK(copy_all(backup.fd.get(), fd));
    (void)::fchmod(fd, old.st_mode & 07777);
    (void)set_times(fd, {old.st_atim, old.st_mtim});  // another user's times are not ours to set
    if (::fsync(fd) != 0) return fail(os_error_text(errno));
    return {};
}

// Rewrites the existing regular file through the same inode, its old content
// kept in a backup copy until the new one is whole.
Status write_in_place(const fs::path& target, std::optional<mode_t> mode, const Fill& fill,
                      const std::optional<FileTimes>& times) {
    // Not blocking and not following a link: whatever was swapped in since the
    // kind was checked is refused below instead of being waited on.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(::open(target.c_str(), O_RDWR | flags));
    if (fd.get() < 0) {
        int e = errno;
        // Writable but not readable: there is no copying it first.
        bool writable = UniqueFd(::open(target.c_str(), O_WRONLY | flags)).get() >= 0;
        return fail(writable ? no_backup_text(target, os_error_text(e)) : os_error_text(e));
    }
    struct stat old {};
    if (::fstat(fd.get(), &old) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(old.st_mode)) return fail(kNotRegularOutput);

    // What may be refused is tried before anything changes: the bits and the
    // times a file must end with need its owner's rights, tried by setting the
    // ones it has.
    if (mode && (*mode & 07777) == (old.st_mode & 07777)) mode.reset();
    if (mode && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        return fail("Cannot set the permissions of " + target.string() + ": " + os_error_text(errno));
    }
    if (times && !set_times(fd.get(), {old.st_atim, old.st_mtim})) {
        return fail("Cannot set the times of " + target.string() + ": " + os_error_text(errno));
    }
    QM_TRY(Backup backup, make_backup(fd.get(), target));

    Status written = rewrite(fd.get(), mode, fill, times);
    if (!written) {
        if (Status back = restore(fd.get(), backup, old); !back) {
            LOG_ERROR(kTarget, "Could not write the old content of {} back ({}); it is kept in {}",
                      debug_quote(target), back.error(), debug_quote(backup.path));
            return fail(written.error() + "; the old content of " + target.string() + " is kept in " +
                        backup.path.string());
        }
    }
    if (::unlink(backup.path.c_str()) != 0) {
        LOG_WARN(kTarget, "Could not remove the backup copy {}: {}", debug_quote(backup.path),
                 os_error_text(errno));
    }
    QM_CHECK(written);
    return close_checked(fd);
}

}  // namespace

Status replace_file_atomic(const fs::path& path, std::optional<mode_t> mode, const Fill& fill,
                           const std::optional<FileTimes>& times) {
    QM_TRY(fs::path target, follow_links(path));
    struct stat old {};
    bool exists = ::lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return fail(os_error_text(errno));
    if (exists && !S_ISREG(old.st_mode)) return fail(kNotRegularOutput);
    if (exists && old.st_nlink > 1) return write_in_place(target, mode, fill, times);

    TemporaryFile tmp;
    // Nothing of the old file is readable through the temporary one before it
    // has the old file's bits; a new file is created as open(2) would.
    if (int e = tmp.create(target, exists ? 0600 : 0666)) {
        bool folder_refused = e == EACCES || e == EPERM || e == EROFS;
        if (exists && folder_refused) return write_in_place(target, mode, fill, times);
        return fail(os_error_text(e));
    }
    if (exists && !take_identity(tmp.fd(), target, old, mode)) return write_in_place(target, mode, fill, times);
    if (!exists && mode && ::fchmod(tmp.fd(), *mode & 07777) != 0) return fail(os_error_text(errno));
    QM_CHECK(fill(tmp.fd()));
    if (times) QM_CHECK(set_times(tmp.fd(), *times));
    return tmp.put_in_place(target);
}

void set_backup_folder(const fs::path& folder) {
    std::lock_guard lock(backup_folder_mutex);
    backup_folder_path = folder;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
    return replace_file_atomic(path, std::nullopt, [bytes](int fd) { return write_all(fd, bytes); });
}

void remove_leftover_temporaries(const fs::path& path) {
    auto target = follow_links(path);
    if (!target) return;
    std::string prefix = temporary_prefix(*target);
    std::error_code ec;
    for (fs::directory_iterator it(folder_of(*target), ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_of(it->path().filename().string(), prefix)) continue;
        UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) (void)::unlink(it->path().c_str());
    }
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status copy_all(int from, int to) {
    for (;;) {
        ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
        if (n == 0) return {};
        if (n < 0 && errno != EINTR) return fail(os_error_text(errno));
    }
}

}  // namespace qm
