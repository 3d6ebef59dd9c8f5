// The process-wide settings documents and application status, each created
// on first use and guarded by a poisonable lock of its own.
#pragma once

#include "config/structures.hpp"
#include "thelib/base/guarded.hpp"

namespace qm::config {

Guarded<AppConfig>& USER_UI_CONFIG();
Guarded<AppConfig>& USER_MORV_CONFIG();
Guarded<AppStatus>& APP_STATUS();

}  // namespace qm::config
