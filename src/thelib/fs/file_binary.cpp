#include "thelib/fs/file_binary.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::file_binary {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::file_binary";
// What one copy call moves at most (the kernel copies; no buffer of ours).
constexpr size_t kCopyStep = size_t{1} << 30;

// Copies up to `count` bytes from the current offsets of `from` to `to`;
// answers how many were copied (fewer only at the end of `from`). The kernel
// copies (copy_file_range, else sendfile): no buffer of ours.
Result<uint64_t> copy_bytes(int from, int to, uint64_t count) {
    uint64_t done = 0;
    bool ranges = true;
    while (done < count) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, kCopyStep));
        ssize_t n = ranges ? ::copy_file_range(from, nullptr, to, nullptr, step, 0) : ::sendfile(to, from, nullptr, step);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (ranges && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                ranges = false;  // another file system or kind: the same copy through sendfile
                continue;
            }
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

std::string join(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

// A new, empty chunk file at `path`: whatever held the name before (an
// earlier chunk, a link) is removed first, so nothing is written through it.
Result<UniqueFd> new_chunk(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return fail(os_error_text(errno));
    return fd;
}

// Removes the parts numbered from `first` on, up to the first missing one.
void remove_stale_parts(const std::string& output_dir, const std::string& name, uint64_t first) {
    for (uint64_t n = first;; ++n) {
        std::string path = join(output_dir, part_name(name, n));
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
        if (::unlink(path.c_str()) != 0) {
            LOG_WARN(kTarget, "Cannot remove the earlier part {}: {}", debug_quote(path), os_error_text(errno));
            return;
        }
    }
}

}  // namespace

std::string part_name(const std::string& name, uint64_t number) { return fmt::format("{}.{:03}", name, number); }

Result<std::vector<std::string>> split_in_bytes(const std::string& input, uint64_t chunk_size,
                                                const std::string& output_dir) {
    if (chunk_size == 0) return fail("chunk_size must be greater than 0");
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("Not a file");
    if (::stat(output_dir.c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(output_dir, ec);
        if (ec) return fail(os_error_text(ec));
    }
    UniqueFd in(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return fail(os_error_text(errno));
    file_path::SplitPath parts = file_path::split_file_path(input);
    std::string name = parts.stem + "." + parts.ext;
    std::vector<std::string> chunks;
    uint64_t first_stale = 1;
    for (uint64_t number = 1;; ++number) {
        std::string path = join(output_dir, part_name(name, number));
        QM_TRY(UniqueFd out, new_chunk(path));
        QM_TRY(uint64_t copied, copy_bytes(in.get(), out.get(), chunk_size));
        if (::close(out.release()) != 0) return fail(os_error_text(errno));
        if (copied == 0) {
            // The input ended with the chunk before: no empty chunk is left.
            (void)::unlink(path.c_str());
            first_stale = number + 1;
            break;
        }
        chunks.push_back(std::move(path));
        first_stale = number + 1;
        if (copied < chunk_size) break;
    }
    remove_stale_parts(output_dir, name, first_stale);
    return chunks;
}

Result<std::string> join_in_bytes(const std::vector<std::string>& parts, const std::string& output) {
    std::string list;
    for (const auto& p : parts) list += (list.empty() ? "" : ", ") + debug_quote(p);
    LOG_INFO(kTarget, "join_in_bytes - input_files: [{}], output_file: {}", list, output);
    QM_CHECK(file_path::make_parent_dirs(output));
    QM_CHECK(replace_file_atomic(output, std::nullopt, [&](int out) -> Status {
        for (const auto& part : parts) {
            UniqueFd in(::open(part.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (in.get() < 0) return fail(os_error_text(errno));
            struct stat st {};
            if (::fstat(in.get(), &st) != 0) return fail(os_error_text(errno));
            if (!S_ISREG(st.st_mode)) return fail("Not a file: " + debug_quote(part));
            QM_TRY(uint64_t copied, copy_bytes(in.get(), out, UINT64_MAX));
            (void)copied;
        }
        return {};
    }));
    return output;
}

}  // namespace qm::file_binary
