// The action router behind action_call: six built-in actions, every other
// name goes to the command router ("shell." programs included).
#pragma once

#include <string>

#include "thelib/base/result.hpp"

namespace qm::actions {

Result<std::string> route(const std::string& action, const std::string& params);

}  // namespace qm::actions
