// Resolving installed tools and testing whether they can be used.
#pragma once

#include <string>

#include "thelib/result.hpp"

namespace qm::functions {

Result<bool> check_tool_available(const std::string& id);
Result<std::string> get_bin_path(const std::string& id);

}  // namespace qm::functions
