#include "thelib/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "thelib/debug_text.hpp"

namespace qm {

namespace fs = std::filesystem;

Status replace_file_atomic(const fs::path& path, std::optional<mode_t> mode, const std::function<int(int fd)>& fill) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(rng() % 1000000000ull));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
    }
    if (fd < 0) return fail(os_error_text(EEXIST));
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(os_error_text(e));
    };
    struct stat old {};
    if (mode) {
        if (::fchmod(fd, *mode & 07777) != 0) return abandon(errno);
    } else if (::stat(path.c_str(), &old) == 0) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    if (int e = fill(fd)) return abandon(e);
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(os_error_text(e));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(os_error_text(e));
    }
    return {};
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
    return replace_file_atomic(path, std::nullopt, [bytes](int fd) {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return 0;
    });
}

}  // namespace qm
