/*
 * Reads a file through one descriptor until read reports its end; the size from fstat serves only
 * as an early check and to reserve memory.
 */
#include "thelib/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "thelib/debug_text.hpp"
#include "thelib/unique_fd.hpp"

namespace qm {

Result<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error_text(errno));
    auto too_large = [max_bytes] { return fail(fmt::format("the file is larger than {} bytes", max_bytes)); };
    std::string data;
    struct stat st {};
    // Files such as those in /proc report size 0 yet have content, so 0 proves nothing and the
    // loop below decides.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
        data.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) return data;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // Checked before appending, so data never exceeds max_bytes; a file of exactly that size
        // passes.
        if (data.size() + static_cast<uint64_t>(n) > max_bytes) return too_large();
        data.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace qm
