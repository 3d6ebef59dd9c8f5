// The process-wide settings documents and application status, each created
// on first use and guarded by a poisonable lock of its own.
#pragma once

#include <string>

#include "config/structures.hpp"
#include "thelib/base/guarded.hpp"

namespace qm::config {

Guarded<AppConfig>& USER_UI_CONFIG();
Guarded<AppConfig>& USER_MORV_CONFIG();
Guarded<AppStatus>& APP_STATUS();

// The running version from APP_STATUS ("unknown" until start-up stores it;
// empty, with a warning, when its lock cannot be taken).
std::string get_app_version();
// Its version folder name, "v0.7" for 0.7.2 (sys::app_ver_dirname_of).
std::string get_app_ver_dirname();

}  // namespace qm::config
