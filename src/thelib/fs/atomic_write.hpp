// Replacing a file's content safely (the replace helper).
//
// The output path is followed through symbolic links to the file they name;
// the links stay as they are. Then:
//  - no file there, or a regular file with one link whose owner, group,
//    permission bits and extended attributes a new file can take, in a folder
//    we may write: the content goes to a temporary file in the same folder
//    (".<name>.tmp-<digits>"), which is flushed and renamed over it. A failure
//    leaves the old file whole and no temporary file behind.
//  - any other regular file (hard links, another owner, a folder we may not
//    write): the file itself is rewritten in place, so its links, owner and
//    attributes stay. First the bits and times it must end with are tried
//    (one it cannot take refuses the rewrite), and its content is copied
//    into a backup copy, synced and named "<name>.backup-<digits>", beside
//    it or, when its folder cannot be written, in the backup folder (see
//    set_backup_folder); its place is logged. Only then is the file
//    truncated and written; the copy is removed once the new content is
//    synced, or once the old content is written back after a failure. A
//    process killed in between leaves the copy, which nothing removes. No
//    copy possible: the rewrite is refused and the file untouched.
//  - anything else (a folder, a device, a FIFO, a socket): refused with
//    kNotRegularOutput; nothing is opened or written.
// Errors are os_error_text ("... (os error N)") unless said otherwise.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm {

inline constexpr const char* kNotRegularOutput =
    "the output path is neither a regular file nor a symlink to a regular file";

// Writes the new content into the open file `fd` (positioned at 0, empty).
using Fill = std::function<Status(int fd)>;

// The access and modification times a file is to end with.
struct FileTimes {
    timespec access;
    timespec modified;
};

// Replaces the content of `path` with what `fill` writes. Without `mode` a new
// file gets rw for all reduced by the umask and an existing one keeps its
// bits; with `mode` the file ends with exactly those permission bits. With
// `times` it ends with those times.
Status replace_file_atomic(const std::filesystem::path& path, std::optional<mode_t> mode, const Fill& fill,
                           const std::optional<FileTimes>& times = std::nullopt);

// Where the backup copy of a file rewritten in place goes when the file's own
// folder cannot be written (created when first needed). Without one, such a
// rewrite is refused.
void set_backup_folder(const std::filesystem::path& folder);

// replace_file_atomic with `bytes` as the content.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files a killed replace of `path` left in the folder of
// the file it names (a temporary file still being written is kept).
void remove_leftover_temporaries(const std::filesystem::path& path);

// The two fills most callers need: all of `bytes`; everything `from` holds
// from its current offset to its end.
Status write_all(int fd, std::string_view bytes);
Status copy_all(int from, int to);

}  // namespace qm
