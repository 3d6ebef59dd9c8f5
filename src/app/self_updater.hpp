// The self-update service behind the page's "plugin:updater|check" and
// "plugin:updater|download_and_install": the feed and key from the program
// settings, the release found by the last check, its installation over the
// running program's installation folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/net/self_update.hpp"

namespace qm::self_updater {

struct UpdaterConfig {
    std::string endpoint;       // "https://…/latest/app.json"
    std::string pubkey;         // Base64 of a minisign public key file
    std::filesystem::path exe;  // the running program, read at start
};

// From the program settings (release server, feed and key) and the running
// program's path.
UpdaterConfig updater_config_from_settings();

// The endpoint must be an https URL with a host; the key must be the Base64 of
// "untrusted comment: …" and an Ed25519 key line of the minisign format.
Status validate_updater_config(const UpdaterConfig& config);

class SelfUpdater {
public:
    // `config` must have passed validate_updater_config.
    explicit SelfUpdater(UpdaterConfig config);

    // The feed's newer release as the page's update information, or null.
    // Blocks its thread while the feed is fetched.
    Result<Json> check();
    // Installs the release of the last check that found one (null when done).
    // Blocks its thread for the whole download.
    Result<Json> download_and_install();

private:
    UpdaterConfig config_;
    minisign::PublicKey key_;
    std::mutex mutex_;
    std::optional<self_update::Release> found_;
    bool installing_ = false;
};

}  // namespace qm::self_updater
