// The command gate for the scripts of file functions: router commands only,
// and no program but "shell.xattr" and the "tool.exe." tools, each found in
// the system's program folders only when named without a folder.
#pragma once

#include <string>

#include "thelib/base/result.hpp"

namespace qm::command_caller {

// `params` is given up once read: a large text is not held twice.
Result<std::string> route(const std::string& command, std::string params);

}  // namespace qm::command_caller
