// Unpacking a ZIP archive into a folder. Entry names are made safe (only
// ordinary components survive), stored permissions, times and links are not
// applied, and nothing is ever written through a symbolic link: the folders
// below the output folder are walked with descriptors, a link among them (or
// as the file itself) is refused, and an existing file with other links is
// replaced rather than written into.
#pragma once

#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::compress {

// The entry name's path below the output folder: cut at the first NUL, "\"
// read as "/", empty, "." and ".." components dropped. May be empty.
std::string safe_relative_path(std::string_view name);

// Unpacks every entry of the archive into `output_dir` (created with its
// parents), in the central directory's order, stopping at the first failure.
Status unzip_to(const std::string& archive, const std::string& output_dir);

}  // namespace qm::compress
