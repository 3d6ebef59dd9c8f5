// The tool registry TOOL_FUNCTIONS, filled by load_tools.
#pragma once

#include <string>
#include <unordered_map>

#include "functions/tool/structures.hpp"
#include "thelib/base/guarded.hpp"

namespace qm::functions {

using ToolFunctionMap = std::unordered_map<std::string, ToolFunction>;

// Created empty on first use; never destroyed.
Guarded<ToolFunctionMap>& TOOL_FUNCTIONS();

// Loads one tool category folder into the registry, replacing entries of the
// same id; called by load_tools for "executables" and "models".
Status load_tool_functions(const std::string& category, const std::string& prefix);

// A copy of the whole registry under the retry rule, or
// "Failed to acquire lock TOOL_FUNCTIONS".
Result<ToolFunctionMap> copy_tool_functions();

}  // namespace qm::functions
