// Replacing a file safely: the bytes go to a temporary file in the same
// folder, which is flushed and renamed over the target.
#pragma once

#include <filesystem>
#include <string_view>

#include "thelib/result.hpp"

namespace qm {

// Writes `bytes` to `path` atomically. The new file gets rw for all reduced
// by the umask, or the mode of the file it replaces. Errors are os_error_text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qm
