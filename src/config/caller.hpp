// The settings command behind config_call.
#pragma once

#include <string>

#include "thelib/base/result.hpp"

namespace qm::caller {

// Answers the compact JSON of the action's result, or the CallError message.
Result<std::string> route(const std::string& scope, const std::string& action, const std::string& params);

// Loads both settings documents at start-up; never fails.
void load_user_config();

}  // namespace qm::caller
