/*
 * Answers facts about the system and the installation by asking the system on each call; nothing
 * is cached. The resource and module folders are derived from the executable's folder, which
 * get_exe_dir takes from the link /proc/self/exe, so a failure there reaches both. What cannot be
 * found comes back as an error, an empty list or "unknown", depending on the function.
 */
#include "thelib/process/sys.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"

namespace qm::sys {

namespace fs = std::filesystem;
constexpr const char* kTarget = "project::thelib::sys";

std::string get_platform() { return kPlatform; }

std::string get_platform_version() {
    auto text = read_whole_file("/etc/os-release", kSmallTextFile);
    if (!text) return "unknown";
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string v = line.substr(11);
        // Quotes go only as a matching pair: "24.04" in either kind becomes 24.04, and a lone
        // quote stays.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            v = v.substr(1, v.size() - 2);
        }
        if (!is_valid_utf8(v)) return "unknown";
        return v;
    }
    return "unknown";
}

std::string app_ver_dirname_of(const std::string& version) {
    size_t first = version.find('.');
    if (first == std::string::npos) return "v" + version;
    // "1.2.3" has its second dot at 3, giving "v1.2"; with "1.2" the search answers npos and
    // substr takes the whole text.
    size_t second = version.find('.', first + 1);
    return "v" + version.substr(0, second);
}

Result<fs::path> get_exe_path() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            int e = errno;
            LOG_ERROR(kTarget, "Failed to get current exe path: {}", os_error_text(e));
            return fail("Failed to get current exe path");
        }
        // readlink cuts a long target without an error, so a completely filled buffer may hold a
        // partial path and is doubled for another try.
        if (static_cast<size_t>(n) < buf.size()) return fs::path(std::string(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

Result<fs::path> get_exe_dir() {
    QM_TRY(fs::path exe, get_exe_path());
    // The root folder is its own parent, hence the second test.
    if (!exe.has_parent_path() || exe.parent_path() == exe) {
        LOG_ERROR(kTarget, "Failed to get current exe parent directory");
        return fail("Failed to get current exe parent directory");
    }
    return exe.parent_path();
}

std::vector<fs::path> program_file_places(const std::string& name) {
    auto dir = get_exe_dir();
    if (!dir) return {};
    return {*dir / name, *dir / ".." / "lib" / name};
}

Result<fs::path> get_exe_resources_dir() {
    QM_TRY(fs::path dir, get_exe_dir());
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        fs::path bundled = dir.parent_path() / "Resources" / "resources";
        std::error_code ec;
        // For /opt/app/bin this tries /opt/app/Resources/resources; an error while checking counts
        // as absent.
        if (fs::exists(bundled, ec)) return bundled;
    }
    return dir / "resources";
}

Result<fs::path> get_home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        // pw_dir points into buf, so the path copies it before buf goes.
        return fs::path(found->pw_dir);
    }
    return fail("Cannot get user's home directory");
}

}  // namespace qm::sys
