// System helpers: platform, versions, the executable's folders, home folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::sys {

inline constexpr const char* kPlatform = "linux";
inline constexpr const char* kArch = "x86_64";

std::string get_platform();
// VERSION_ID of /etc/os-release; "unknown" when it cannot be read.
std::string get_platform_version();
// The version folder name of `version`: "v" + its first two dot-separated parts.
std::string app_ver_dirname_of(const std::string& version);
Result<std::filesystem::path> get_exe_path();
Result<std::filesystem::path> get_exe_dir();
// Where a file the program ships (a module) may be, in order: beside the
// program (a build folder), then in the installation's lib/. Empty when the
// program's folder is unknown.
std::vector<std::filesystem::path> program_file_places(const std::string& name);
// <exe dir>/../Resources/resources when it exists, else <exe dir>/resources.
Result<std::filesystem::path> get_exe_resources_dir();
// HOME, else the user database; fails with "Cannot get user's home directory".
Result<std::filesystem::path> get_home_dir();

}  // namespace qm::sys
