#include "thelib/fs/file_attribute.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::file_attribute {

namespace {

constexpr const char* kTarget = "project::thelib::file_attribute";

// Local time with the offset that applies at that moment.
std::string local_date(const struct statx_timestamp& ts) {
    time_t t = time_t(ts.tv_sec);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return "";
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600, (off / 60) % 60);
}

bool stat_following(const std::string& path, struct statx& st) {
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

// An extended attribute list or value: asked for its size, then read; the
// kernel bounds both (64 KiB), and a value that grew in between is asked again.
template <class Call>
std::optional<std::string> read_sized(Call call) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string buf(size_t(size), '\0');
        ssize_t got = call(buf.data(), buf.size());
        if (got >= 0) {
            buf.resize(size_t(got));
            return buf;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

Json extended_attributes(const std::string& path) {
    Json attrs = Json::object();
    auto names = read_sized([&](char* b, size_t n) { return ::llistxattr(path.c_str(), b, n); });
    if (!names) return attrs;
    for (size_t at = 0; at < names->size();) {
        std::string name(names->c_str() + at);
        at += name.size() + 1;
        auto value = read_sized([&](char* b, size_t n) { return ::lgetxattr(path.c_str(), name.c_str(), b, n); });
        if (value) attrs[utf8_lossy(name)] = utf8_lossy(*value);
    }
    return attrs;
}

}  // namespace

std::string path_name(const std::string& path) {
    std::string name = file_path::file_name_of(path);
    return is_valid_utf8(name) ? name : "";
}

Result<Json> get_basic(const std::string& path) {
    struct statx st {};
    if (!stat_following(path, st)) return fail("File not found");

    Json info = Json::object();
    info["PathName"] = path_name(path);
    struct stat own {};
    bool is_link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    info["PathType"] = is_link ? "SYMLINK" : S_ISREG(st.stx_mode) ? "FILE" : S_ISDIR(st.stx_mode) ? "DIR" : "UNKNOWN";
    if (is_link) {
        std::vector<char> target(size_t(own.st_size > 0 ? own.st_size : 0) + 4096);
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n >= 0) {
            std::string text(target.data(), size_t(n));
            info["LinkTarget"] = is_valid_utf8(text) ? text : "";
        }
    }
    if (!stat_following(path, st)) return info;  // gone in between
    info["FileSize"] = std::to_string(st.stx_size);
    if (st.stx_mask & STATX_MTIME) info["FileModifyDate"] = local_date(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) info["FileCreateDate"] = local_date(st.stx_btime);
    if (st.stx_mask & STATX_ATIME) info["FileAccessDate"] = local_date(st.stx_atime);
    return info;
}

Result<Json> get_metadata(const std::string& path, const ToolMetadata& tool) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("Path not exist");
    Json result = Json::object();
    Json attrs = extended_attributes(path);
    if (!attrs.empty()) result["Extended file attributes"] = std::move(attrs);

    // The tool reads only regular files (what the path resolves to): given a
    // folder it reads the files inside it, and a device or a FIFO it reads
    // for ever (/dev/zero) or waits on. Anything else has no tool part.
    if (!S_ISREG(st.st_mode)) return result;
    Json tool_part = Json::object();
    Result<Json> read = tool(path);
    if (read.ok()) tool_part = std::move(read).value();
    else LOG_ERROR(kTarget, "Failed to get metadata by exiftool: {}", debug_quote(read.error()));
    merge_json_value(result, tool_part);
    return result;
}

}  // namespace qm::file_attribute
