// Program-level settings that are not the user's documents: the release
// server. A value can be replaced through the environment (tests use this).
#pragma once

#include <string>

#include "thelib/net/http_client.hpp"

namespace qm::app_settings {

// The running program's version ("0.7.2").
std::string app_version();

// An HTTPS origin without a trailing "/" (QUILLMARSH_RELEASE_SERVER).
std::string release_server();

// The self-update feed: the release server's "latest/app.json"
// (QUILLMARSH_UPDATE_FEED replaces the whole address).
std::string update_feed();
// The Base64 of the minisign public key file that release archives must be
// signed with (QUILLMARSH_UPDATE_PUBKEY).
std::string update_public_key();
// The same for the catalogue and translation archives (QUILLMARSH_CONTENT_PUBKEY).
std::string content_public_key();

// How the program's HTTP transfers are made. QUILLMARSH_HTTP_CA_BUNDLE (a PEM
// file trusted beside the system's roots) and QUILLMARSH_HTTP_STALL_SECONDS
// exist for tests against a loopback server.
http::ClientOptions http_client_options();

}  // namespace qm::app_settings
