// The metadata tool's reading of one file: the program run with "-j" (JSON),
// "-g" (tags grouped) and "--" before the path, so a name beginning with "-"
// is never taken for an option.
#pragma once

#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::exiftool {

// The first element of the JSON array the program prints (null when there is
// none), the empty object when it prints only white space; the program's
// failure or a syntax error otherwise.
Result<Json> get_file_metadata(const std::string& program, const std::string& path);

}  // namespace qm::exiftool
