// "text.*": literal and whole-word replacement, regular-expression
// extraction, listing and testing, splitting at a separator and taking a
// date-and-time text apart. Pure functions of their parameters; an answer
// made of many pieces is bounded (kMaxAnswerBytes).
#pragma once

#include <cstddef>

#include "commands/command_router.hpp"

namespace qm::text_cmd {

// The largest answer a text command builds: its texts plus a fixed cost per
// listed piece.
inline constexpr size_t kMaxAnswerBytes = size_t{256} << 20;

Result<CommandResult> replace_text(const Json& params);
Result<CommandResult> replace_words(const Json& params);
Result<CommandResult> regex_extract(const Json& params);
Result<CommandResult> regex_find_all(const Json& params);
Result<CommandResult> regex_match(const Json& params);
Result<CommandResult> split_text(const Json& params);
Result<CommandResult> datetime_split(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::text_cmd
