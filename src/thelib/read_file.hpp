// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "thelib/result.hpp"

namespace qm {

// The file's bytes; failures read as os_error_text ("... (os error N)"). A
// file with more than `max_bytes` (checked before reading and while reading,
// as it may grow) fails with "the file is larger than N bytes".
Result<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes = UINT64_MAX);

}  // namespace qm
