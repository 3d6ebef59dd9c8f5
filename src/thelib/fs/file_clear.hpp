// Removing files for good whose name or path matches a pattern, under a list
// of paths. A listed path that is a link is followed; inside a walk a link to
// a folder is never entered (a link to a file is matched and the link itself
// removed), so no link can lead the walk out of the listed folders, and the
// walk never loops. Entries whose names are not valid UTF-8 are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "thelib/base/regex.hpp"
#include "thelib/base/result.hpp"

namespace qm::file_clear {

struct Patterns {
    std::vector<regex::Regex> names;  // found in a file's last component
    std::vector<regex::Regex> paths;  // found in the path as listed or joined in the walk
};

// The number of files removed. A failed removal or search ends the call with
// its error; files removed before stay removed. A folder that cannot be
// listed is logged and passed over; folders are never removed.
Result<uint64_t> clear_files(const std::vector<std::string>& paths, const Patterns& patterns);

}  // namespace qm::file_clear
