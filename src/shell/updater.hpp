// The self-update service: its feed and signature key, checked when it is
// registered. Checking, downloading and installing are not built yet; their
// commands answer an error text.
#pragma once

#include <string>

#include "shell/bridge.hpp"
#include "thelib/result.hpp"

namespace qm::shell {

struct UpdaterConfig {
    std::string endpoint;  // "https://…/latest/app.json"
    std::string pubkey;    // Base64 of a minisign public key file
};

// From the program settings (release server, feed and key).
UpdaterConfig updater_config_from_settings();

// The endpoint must be an https URL with a host; the key must be the Base64 of
// "untrusted comment: …" and an Ed25519 key line of the minisign format.
Status validate_updater_config(const UpdaterConfig& config);

// Validates the configuration and adds the updater's commands to the bridge.
Status register_updater(Bridge& bridge, const UpdaterConfig& config);

}  // namespace qm::shell
