// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "thelib/result.hpp"

namespace qm {

// The file's bytes; failures read as os_error_text ("... (os error N)").
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qm
