// Running programs for "shell." commands and installed tools.
#pragma once

#include <string>
#include <vector>

#include "commands/structures.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

namespace qm::shell_cmd {

// `arguments` (an array; anything else means none) turned into texts and run
// with `program` (found as `search` says); with `ignore_error` present a
// failure answers its text as the content.
Result<CommandResult> execute(const std::string& program, const Json& params,
                              shell::ProgramSearch search = shell::ProgramSearch::UserPath);

// Texts as they are, numbers in decimal (never in exponent notation), arrays
// flattened; null, booleans and objects are refused.
Result<std::vector<std::string>> convert_args_to_strings(const Json& args);

}  // namespace qm::shell_cmd
