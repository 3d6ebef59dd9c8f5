// What a path is: the file system's own facts (name, kind, link target, size,
// dates) and its metadata (extended attributes plus what the metadata tool
// reads from the file). Nothing here writes.
#pragma once

#include <functional>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::file_attribute {

// {FileAccessDate, FileCreateDate, FileModifyDate, FileSize, LinkTarget,
// PathName, PathType}, all texts; dates in local time as
// "2024-03-05 09:07:01 +01:00". Fails with "File not found" when the path,
// followed through links, cannot be examined.
Result<Json> get_basic(const std::string& path);

// The last component of a path text, as file_path::file_name_of gives it ("" for
// "/", "." or a path ending in ".."); "" for a name that is not UTF-8.
std::string path_name(const std::string& path);

// Reads the metadata tool's part for a path; its failure is logged, not fatal.
using ToolMetadata = std::function<Result<Json>(const std::string& path)>;

// The tool's part merged over {"Extended file attributes": {name: value}}
// (present when an attribute was read); the tool is asked only for a regular
// file (links followed). Fails only with "Path not exist".
Result<Json> get_metadata(const std::string& path, const ToolMetadata& tool);

}  // namespace qm::file_attribute
