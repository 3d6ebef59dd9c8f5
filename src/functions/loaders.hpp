// Filling the two catalogue registries from the catalogue folder in use.
#pragma once

#include "thelib/base/result.hpp"

namespace qm::functions {

Status load_functions();
Status load_tools();

}  // namespace qm::functions
