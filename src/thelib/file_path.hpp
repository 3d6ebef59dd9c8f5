// Shared path helpers.
#pragma once

#include <string>

namespace qm::file_path {

struct SplitPath {
    std::string dir;   // parent folder ("" for a bare name)
    std::string stem;  // file name without its extension
    std::string ext;   // extension without the dot, case kept
};

// Purely textual; never fails.
SplitPath split_file_path(const std::string& path);

}  // namespace qm::file_path
