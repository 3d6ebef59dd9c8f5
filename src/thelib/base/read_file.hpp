// Reading a file a command was given (or found in a folder) into memory: the
// one place that opens such a file. It never waits and never reads without
// bound: the file is opened without blocking (a FIFO with no writer does not
// hold the call), its type is checked on the opened descriptor (so a path
// swapped after an earlier check is still caught) and anything but a regular
// file is refused; the bytes read are bounded by the limit of the file's kind.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/base/unique_fd.hpp"

namespace qm {

// A kind of file that is read whole, with the most of it held in memory.
struct FileKind {
    const char* name;  // plural, as the error names it: "image files"
    uint64_t max_bytes;
};

inline constexpr uint64_t kMiB = uint64_t(1) << 20;
// Raster images and PNG files to optimise: the decoding limit.
inline constexpr FileKind kImageFile{"image files", 512 * kMiB};
inline constexpr FileKind kSvgFile{"SVG files", 256 * kMiB};
inline constexpr FileKind kFontFile{"font files", 256 * kMiB};
// "file.read": its answer is up to four times as long and must fit in memory.
inline constexpr FileKind kFileReadFile{"files read whole", 256 * kMiB};
// Templates' content files and previews.
inline constexpr FileKind kTemplateFile{"template files", 64 * kMiB};
// Settings, translations, template descriptions, manifests.
inline constexpr FileKind kJsonFile{"JSON documents", 64 * kMiB};
// Version files, signatures, the system's own records (/proc, /etc).
inline constexpr FileKind kSmallTextFile{"small text files", 1 * kMiB};

struct OpenedFile {
    UniqueFd fd;
    struct stat st {};  // of the descriptor
};

// Opens `path` (links followed) for reading. Failures: the system's
// ("No such file or directory (os error 2)"), "Path is not a file: <path>"
// for anything but a regular file, and the size error of read_whole_file.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path, const FileKind& kind);

// The rest of an opened file's bytes; a file that grows past the limit while
// it is read fails like one that was too large from the start.
Result<std::string> read_opened_file(OpenedFile& file, const std::filesystem::path& path, const FileKind& kind);

// The regular file's bytes. A file larger than the kind's limit fails with
// "File too large: <path> is larger than 512 MiB, the limit for image files".
Result<std::string> read_whole_file(const std::filesystem::path& path, const FileKind& kind);

// Reads a JSON file (kJsonFile) and parses it; fails with the system's or the
// reader's message.
Result<Json> load_json_file(const std::filesystem::path& path);

}  // namespace qm
