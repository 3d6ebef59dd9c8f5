// Resolving installed tools and testing whether they can be used.
#pragma once

#include <string>

#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

namespace qm::functions {

// A program tool is tested by running it with its version arguments, found
// as `search` says when its path names no folder. A success is kept for that
// way of finding it only: the gate, which looks in the system folders, does
// not take the Tools page's find in a folder of the user's PATH for its own.
Result<bool> check_tool_available(const std::string& id,
                                  shell::ProgramSearch search = shell::ProgramSearch::UserPath);
Result<std::string> get_bin_path(const std::string& id);

}  // namespace qm::functions
