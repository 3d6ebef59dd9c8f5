// Moving paths to the user's Trash (freedesktop Trash specification, via GIO).
#pragma once

#include <string>

#include "thelib/base/result.hpp"

namespace qm::trash {

// Fails with GIO's message, for example when the path does not exist.
Status move_to_trash(const std::string& path);

}  // namespace qm::trash
