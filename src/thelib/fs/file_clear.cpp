/*
 * Walks a list of files and folders and unlinks the regular files whose name or path matches a
 * pattern, counting them. One Walker serves the whole call: listed_path resolves each starting
 * path, folder and walk_entries call each other to go down, and file decides and removes. Below a
 * starting folder, entries are reached through the open folder's descriptor, and the joined path
 * text serves for matching and logging.
 */
#include "thelib/fs/file_clear.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::file_clear {

namespace {

constexpr const char* kTarget = "project::commands::file_cmd";

// The type is readdir's d_type, which may be DT_UNKNOWN or DT_LNK; walk_entries settles those with
// fstatat.
struct Entry {
    std::string name;
    unsigned char type;
};

// The folder's path joined with a name by "/" (no second "/").
std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

class Walker {
public:
    explicit Walker(const Patterns& patterns) : patterns_(patterns) {}

    uint64_t count() const { return count_; }

    Status listed_path(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {};  // missing or a link to nowhere
        // With AT_FDCWD, unlinkat takes the path as listed, so a listed link to a file loses the
        // link and keeps its target.
        if (S_ISREG(st.st_mode)) return file(AT_FDCWD, path.c_str(), file_path::file_name_of(path), path);
        if (!S_ISDIR(st.st_mode)) return {};
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) {
            log_unreadable(path, errno);
            return {};
        }
        return folder(std::move(fd), path);
    }

private:
    // Names are tried before paths and the first hit ends the search, so a search error in a later
    // pattern is not met. With both lists empty nothing matches and nothing is removed.
    Result<bool> matches(std::string_view name, const std::string& path) const {
        for (const auto& re : patterns_.names) {
            QM_TRY(bool hit, re.is_match(name));
            if (hit) return true;
        }
        for (const auto& re : patterns_.paths) {
            QM_TRY(bool hit, re.is_match(path));
            if (hit) return true;
        }
        return false;
    }

    // A regular file, or a link to one (the link itself is removed).
    Status file(int dir_fd, const char* entry, std::string_view name, const std::string& path) {
        QM_TRY(bool hit, matches(name, path));
        if (!hit) return {};
        if (::unlinkat(dir_fd, entry, 0) != 0) return fail(os_error_text(errno));
        ++count_;
        return {};
    }

    static void log_unreadable(const std::string& path, int err) {
        LOG_ERROR(kTarget, "Error reading directory:{},error:{}", debug_quote(path), os_error_debug(err));
    }

    // The entries of an open folder, read whole before any is removed.
    static std::vector<Entry> entries_of(DIR* dir) {
        std::vector<Entry> out;
        for (;;) {
            // readdir answers null both at the end and on failure, and only errno tells them
            // apart, so it is cleared before each call. After a failure the entries read so far
            // are still walked.
            errno = 0;
            dirent* e = ::readdir(dir);
            if (!e) {
                if (errno) LOG_ERROR(kTarget, "Error reading entry:{}", os_error_debug(errno));
                return out;
            }
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            out.push_back({std::string(name), e->d_type});
        }
    }

    Status folder(UniqueFd fd, const std::string& path) {
        struct stat self {};
        if (::fstat(fd.get(), &self) != 0) {
            log_unreadable(path, errno);
            return {};
        }
        // A folder already open above this one (a bind mount of an ancestor)
        // is not walked again.
        std::pair<dev_t, ino_t> id{self.st_dev, self.st_ino};
        for (const auto& a : open_folders_) {
            if (a == id) return {};
        }
        // On success the stream owns the descriptor, so release() must follow or it would be
        // closed twice; on failure fd still owns it and closes it on return.
        DIR* dir = ::fdopendir(fd.get());
        if (!dir) {
            log_unreadable(path, errno);
            return {};
        }
        (void)fd.release();
        std::vector<Entry> entries = entries_of(dir);
        // Borrowed from dir, so the walk below has to finish before closedir.
        int dfd = ::dirfd(dir);
        open_folders_.push_back(id);
        // The status is held instead of returned at once, so that the pop and closedir also run
        // when the walk fails.
        Status status = walk_entries(dfd, path, entries);
        open_folders_.pop_back();
        ::closedir(dir);
        return status;
    }

    Status walk_entries(int dfd, const std::string& path, const std::vector<Entry>& entries) {
        for (const auto& e : entries) {
            if (!is_valid_utf8(e.name)) continue;
            std::string child = join(path, e.name);
            unsigned char type = e.type;
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat st {};
                if (::fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISLNK(st.st_mode)) {
                    // A link is matched when it names a file; a link to a
                    // folder is not entered.
                    if (::fstatat(dfd, e.name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
                    type = DT_REG;
                } else {
                    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
                }
            }
            if (type == DT_REG) {
                // For "x.log" in "/a/b", the name patterns see "x.log" and the path patterns
                // "/a/b/x.log", while the removal uses the bare name relative to dfd.
                QM_CHECK(file(dfd, e.name.c_str(), e.name, child));
            } else if (type == DT_DIR) {
                // O_NOFOLLOW: an entry replaced by a link since it was read is not entered.
                UniqueFd sub(::openat(dfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.get() < 0) {
                    log_unreadable(child, errno);
                    continue;
                }
                QM_CHECK(folder(std::move(sub), child));
            }
        }
        return {};
    }

    const Patterns& patterns_;
    uint64_t count_ = 0;
    // Device and inode of each folder on the current way down, not of every folder visited.
    std::vector<std::pair<dev_t, ino_t>> open_folders_;
};

}  // namespace

Result<uint64_t> clear_files(const std::vector<std::string>& paths, const Patterns& patterns) {
    Walker walker(patterns);
    // A matching file path listed twice counts once: the second stat no longer finds it.
    for (const auto& path : paths) QM_CHECK(walker.listed_path(path));
    return walker.count();
}

}  // namespace qm::file_clear
