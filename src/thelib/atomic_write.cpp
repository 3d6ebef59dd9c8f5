#include "thelib/atomic_write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "thelib/debug_text.hpp"
#include "thelib/unique_fd.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit (ELOOP)
// Room for ".", ".tmp-" and the digits within a 255-byte name.
constexpr size_t kMaxNameInTemporary = 200;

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
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        fs::path dir = folder_of(target);
        std::string prefix = temporary_prefix(target);
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path candidate = dir / (prefix + std::to_string(rng() % 1000000000ull));
            fd_.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perms));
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

// Truncates the existing regular file and writes it through the same inode.
Status write_in_place(const fs::path& target, std::optional<mode_t> mode, const Fill& fill) {
    // Not blocking and not following a link: whatever was swapped in since the
    // kind was checked is refused below instead of being waited on.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(kNotRegularOutput);
    if (::ftruncate(fd.get(), 0) != 0) return fail(os_error_text(errno));
    // Bits another user's file cannot take stay as they are; the content is what counts.
    if (mode && (st.st_mode & 07777) != (*mode & 07777)) (void)::fchmod(fd.get(), *mode & 07777);
    QM_CHECK(fill(fd.get()));
    if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
    return close_checked(fd);
}

}  // namespace

Status replace_file_atomic(const fs::path& path, std::optional<mode_t> mode, const Fill& fill) {
    QM_TRY(fs::path target, follow_links(path));
    struct stat old {};
    bool exists = ::lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return fail(os_error_text(errno));
    if (exists && !S_ISREG(old.st_mode)) return fail(kNotRegularOutput);
    if (exists && old.st_nlink > 1) return write_in_place(target, mode, fill);

    TemporaryFile tmp;
    // Nothing of the old file is readable through the temporary one before it
    // has the old file's bits; a new file is created as open(2) would.
    if (int e = tmp.create(target, exists ? 0600 : 0666)) {
        bool folder_refused = e == EACCES || e == EPERM || e == EROFS;
        if (exists && folder_refused) return write_in_place(target, mode, fill);
        return fail(os_error_text(e));
    }
    if (exists && !take_identity(tmp.fd(), target, old, mode)) return write_in_place(target, mode, fill);
    if (!exists && mode && ::fchmod(tmp.fd(), *mode & 07777) != 0) return fail(os_error_text(errno));
    QM_CHECK(fill(tmp.fd()));
    return tmp.put_in_place(target);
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
