// Program-level settings that are not the user's documents: the release
// server. A value can be replaced through the environment (tests use this).
#pragma once

#include <string>

namespace qm::app_settings {

inline constexpr const char* kAppVersion = "0.7.2";

// An HTTPS origin without a trailing "/" (QUILLMARSH_RELEASE_SERVER).
std::string release_server();

}  // namespace qm::app_settings
