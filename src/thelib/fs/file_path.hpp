// thelib/fs: paths, folder walks, the replace helper, clearing, counting, finding,
// chunk files, attributes, EXIF, Trash. May include thelib/base and thelib/process.
//
// Shared path helpers and the walk that describes a selection of paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::file_path {

struct SplitPath {
    std::string dir;   // parent folder ("" for a bare name)
    std::string stem;  // file name without its extension
    std::string ext;   // extension without the dot, case kept
};

// Purely textual; never fails.
SplitPath split_file_path(const std::string& path);

// The parts of a path text between its separators (each character of
// `separators` is one), empty parts kept: "a//b/" -> "a", "", "b", "".
std::vector<std::string_view> path_parts(std::string_view path, std::string_view separators = "/");

// The last component of a path text, trailing "/" and "." components ignored;
// empty for "..", the root and the empty text.
std::string file_name_of(const std::string& path);

// The home folder as text (invalid UTF-8 replaced); empty when unknown.
std::string home_dir_text();

// "/home/u/Docs" -> "~/Docs" and "/home/u" -> "~", only when the path begins
// with the whole home folder; anything else is answered unchanged.
std::string get_relative_path_with_home_dir(const std::string& path);
// "~/Docs" -> "/home/u/Docs"; only a leading "~/" is expanded.
std::string get_absolute_path_with_home_dir(const std::string& path);

// Creates the missing parent folders of a path about to be written.
Status make_parent_dirs(const std::filesystem::path& path);

// The first candidate among stem.ext, stem-1.ext, stem-2.ext... at which no
// entry exists (an empty extension gives stem, stem-1...). Nothing is reserved.
Result<std::string> get_unique_filepath(const std::string& path, const std::optional<std::string>& stem = std::nullopt,
                                        const std::optional<std::string>& ext = std::nullopt);

// <dir>/<random v4 UUID>.<ext>; creates dir, not the file.
Result<std::string> new_temp_file_path(const std::filesystem::path& dir, const std::string& ext);

// Names of the direct sub-folders (links to folders included); never fails.
std::vector<std::string> get_sub_dirnames(const std::filesystem::path& dir);

// The selection walk. Extensions are lower-cased, without the dot; the
// selection-kind tokens "/paths", "/file", "/files", "/dir", "/dirs" join them.
inline constexpr uint32_t kLimitWalkFile = 500;
inline constexpr size_t kMaxExtensions = 100;

struct FileDirCounts {
    uint64_t files = 0;
    uint64_t dirs = 0;
};

// `counts`, when given, receives the file and folder counts behind the tokens.
std::set<std::string> get_all_extensions(const std::set<std::string>& paths, uint32_t limit_walk_file,
                                         FileDirCounts* counts = nullptr);

// Walks one path depth-first, counting files and collecting extensions until
// the set holds kMaxExtensions texts. Folders already entered are not entered again.
Status get_all_ext_handle_a_path(const std::string& path, uint32_t& file_counter, std::set<std::string>& extensions);

namespace count_files_and_dirs_to_check_bulk {

// Counts files and folders below the paths (links followed), stopping once
// both counts are at least 2.
void count_files_and_dirs(const std::vector<std::string>& paths, uint64_t& file_count, uint64_t& dir_count);

}  // namespace count_files_and_dirs_to_check_bulk

}  // namespace qm::file_path
