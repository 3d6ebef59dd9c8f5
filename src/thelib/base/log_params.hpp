// What of a call's parameters may reach the log: request headers of a
// download are masked (they may carry credentials) and long texts are cut.
#pragma once

#include <string>
#include <string_view>

#include "thelib/base/json.hpp"

namespace qm {

inline constexpr size_t kMaxLoggedParams = 4096;

// Cuts a text longer than 4 KiB at a character boundary and appends a marker.
std::string clip_for_log(std::string_view text);
// The parameter value with secrets masked, for the given command.
Json redact_params(std::string_view command, const Json& params);
// The parameter text of a call as it may be logged.
std::string params_for_log(std::string_view command, std::string_view params_text);

}  // namespace qm
