/*
 * Joins the settings, the feed check and the installation into a two-step update. check stores
 * what it finds in found_ and download_and_install works on a copy of it, so a successful check
 * must come first. mutex_ guards found_ and installing_ but is not held during the fetch or the
 * install; the flag keeps a second install out meanwhile.
 */
#include "app/self_updater.hpp"

#include <glib.h>

#include "app/app_settings.hpp"
#include "app/resource.hpp"
#include "thelib/base/log.hpp"
#include "thelib/process/sys.hpp"

namespace qm::self_updater {

UpdaterConfig updater_config_from_settings() {
    auto exe = sys::get_exe_path();
    return {app_settings::update_feed(), app_settings::update_public_key(), exe ? *exe : std::filesystem::path()};
}

Status validate_updater_config(const UpdaterConfig& config) {
    GUri* uri = g_uri_parse(config.endpoint.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool https = uri && g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && g_uri_get_host(uri) &&
                 *g_uri_get_host(uri);
    if (uri) g_uri_unref(uri);
    if (!https) return fail("The updater endpoint must be an https URL: " + config.endpoint);
    // The key file's plain text gets its own message before the Base64 parser sees it.
    if (config.pubkey.rfind("untrusted comment:", 0) == 0)
        return fail("The updater public key must be the Base64 of a minisign public key file");
    auto key = minisign::parse_public_key(config.pubkey);
    if (!key) return fail("The updater public key is not valid: " + key.error());
    return {};
}

SelfUpdater::SelfUpdater(UpdaterConfig config) : config_(std::move(config)) {
    if (auto key = minisign::parse_public_key(config_.pubkey)) key_ = *key;
}

Result<Json> SelfUpdater::check() {
    std::string current = app_settings::app_version();
    QM_TRY(auto release, self_update::check(config_.endpoint, current, app_settings::http_client_options()));
    std::lock_guard lock(mutex_);
    // A check without a newer release clears an earlier find; a failed fetch has already returned
    // and leaves it.
    found_ = release;
    if (!release) return Json(nullptr);
    return self_update::update_info(*release, current);
}

Result<Json> SelfUpdater::download_and_install() {
    self_update::Release release;
    {
        std::lock_guard lock(mutex_);
        if (!found_) return fail("No update to install: check for updates first");
        if (installing_) return fail("An update is being installed already");
        installing_ = true;
        release = *found_;
    }
    // The lambda catches the early returns of QM_TRY, so installing_ is cleared on failure too;
    // otherwise later installs would be refused.
    Status done = [&]() -> Status {
        QM_TRY(auto installation, self_update::installation_of(config_.exe));
        QM_TRY(auto data, resource::get_app_data_dir());
        return self_update::install(
            release, {app_settings::http_client_options(), key_, installation, data / "downloads"});
    }();
    std::lock_guard lock(mutex_);
    installing_ = false;
    if (!done) {
        LOG_ERROR("project::app::self_updater", "The update failed: {}", done.error());
        return std::move(done).take_error();
    }
    // Only success forgets the release, so a failed install can be repeated without a new check.
    found_.reset();
    return Json(nullptr);
}

}  // namespace qm::self_updater
