// Program-level settings that are not the user's documents: the release
// server. A value can be replaced through the environment (tests use this).
#pragma once

#include <string>

namespace qm::app_settings {

inline constexpr const char* kAppVersion = "0.7.2";

// An HTTPS origin without a trailing "/" (QUILLMARSH_RELEASE_SERVER).
std::string release_server();

// The self-update feed: the release server's "latest/app.json"
// (QUILLMARSH_UPDATE_FEED replaces the whole address).
std::string update_feed();
// The Base64 of the minisign public key file that release archives must be
// signed with (QUILLMARSH_UPDATE_PUBKEY).
std::string update_public_key();

}  // namespace qm::app_settings
