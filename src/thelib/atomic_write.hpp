// Replacing a file safely: the bytes go to a temporary file in the same
// folder, which is flushed and renamed over the target.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "thelib/result.hpp"

namespace qm {

// Writes `bytes` to `path` atomically. The new file gets rw for all reduced
// by the umask, or the mode of the file it replaces. Errors are os_error_text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The same replacement with the content written by `fill` into the open
// temporary file (it answers 0 or an error number). With `mode` the new file
// gets exactly those permission bits.
Status replace_file_atomic(const std::filesystem::path& path, std::optional<mode_t> mode,
                           const std::function<int(int fd)>& fill);

}  // namespace qm
