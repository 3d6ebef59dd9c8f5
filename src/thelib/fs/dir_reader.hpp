// A folder listing that reads names only (one getdents stream); an entry's
// type is looked up only when the caller asks for it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class DirReader {
public:
    struct Entry {
        std::string_view name;
        unsigned char type;  // DT_* as the file system reports it; DT_UNKNOWN when it does not
    };

    explicit DirReader(const std::string& path) : dir_(::opendir(path.c_str())) {
        if (!dir_) error_ = errno;
    }
    ~DirReader() {
        if (dir_) ::closedir(dir_);
    }
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    // 0 when the folder is open, else the error number of opening it.
    int open_error() const { return error_; }

    // The next entry other than "." and ".."; nothing at the end or on a read
    // error (read_error() tells which).
    std::optional<Entry> next() {
        if (!dir_) return std::nullopt;
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(dir_);
            if (!e) {
                error_ = errno;
                return std::nullopt;
            }
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            return Entry{name, e->d_type};
        }
    }
    int read_error() const { return dir_ ? error_ : 0; }

    // The status of an entry: following links, or of the entry itself.
    int stat_entry(std::string_view name, struct stat& st, bool follow) const {
        std::string n(name);
        return ::fstatat(::dirfd(dir_), n.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    }

private:
    DIR* dir_;
    int error_ = 0;
};

// "dir" joined with "name" by the platform's rule: no separator is doubled.
inline std::string join_path_text(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace qm
