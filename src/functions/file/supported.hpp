// Which file functions of the catalogue apply to a selection.
#pragma once

#include <set>
#include <string>

#include "thelib/base/json.hpp"

namespace qm::functions {

// extensions: lower-cased extensions without the dot and selection-kind
// tokens ("/file", "/dirs", ...). Answers {"names": [...], "items": {...}}.
Json get_supported_file_functions(const std::set<std::string>& extensions);

}  // namespace qm::functions
