// The file-function registry FILE_FUNCTIONS, filled by load_functions.
#pragma once

#include <string>
#include <unordered_map>

#include "functions/file/structures.hpp"
#include "thelib/base/guarded.hpp"

namespace qm::functions {

using FileFunctionMap = std::unordered_map<std::string, FileFunction>;

// Created empty on first use; never destroyed.
Guarded<FileFunctionMap>& FILE_FUNCTIONS();

}  // namespace qm::functions
