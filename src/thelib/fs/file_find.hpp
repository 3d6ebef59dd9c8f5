// Folder listings filtered by a name pattern, and showing paths in the file manager.
#pragma once

#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::file_find {

// The entries of `dir` whose names match `pattern` (unanchored search), in the
// order the file system yields them. Names that are not valid UTF-8 come back
// with U+FFFD. The type filters look at the entry itself (a link is neither a
// file nor a folder). A path that is not a folder gives an empty list.
Result<std::vector<std::string>> dir_list(const std::string& dir, const std::string& pattern, bool is_full_path,
                                          bool ignore_file, bool ignore_dir);

// Shows the path selected in the file manager (org.freedesktop.FileManager1
// over the session bus), else opens its parent folder with xdg-open. Failures
// are dropped.
void reveal_path(const std::string& path);

}  // namespace qm::file_find
