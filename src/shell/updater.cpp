#include "shell/updater.hpp"

#include <glib.h>

#include "app/app_settings.hpp"
#include "thelib/log.hpp"

namespace qm::shell {

namespace {

constexpr const char* kTarget = "project::shell::updater";

// Strict Base64 (padding required, nothing but the alphabet).
Result<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return fail("not Base64");
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        bool pad = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text.back() == '=');
        if (!alpha && !pad) return fail("not Base64");
    }
    std::string copy(text);
    gsize len = 0;
    guchar* data = g_base64_decode(copy.c_str(), &len);
    std::string out(reinterpret_cast<const char*>(data), len);
    g_free(data);
    return out;
}

Status validate_pubkey(const std::string& pubkey) {
    auto file = decode_base64(pubkey);
    if (!file) return fail("The updater public key is not Base64 text");
    std::string_view text = *file;
    auto nl = text.find('\n');
    if (nl == std::string_view::npos || text.substr(0, 19) != "untrusted comment: ")
        return fail("The updater public key is not a minisign public key");
    std::string_view key_line = text.substr(nl + 1);
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.remove_suffix(1);
    auto key = decode_base64(key_line);
    // signature algorithm "Ed" (2 bytes), key id (8), Ed25519 public key (32)
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
        return fail("The updater public key is not a minisign Ed25519 public key");
    return {};
}

}  // namespace

UpdaterConfig updater_config_from_settings() {
    return {app_settings::update_feed(), app_settings::update_public_key()};
}

Status validate_updater_config(const UpdaterConfig& config) {
    GUri* uri = g_uri_parse(config.endpoint.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool https = uri && g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && g_uri_get_host(uri) &&
                 *g_uri_get_host(uri);
    if (uri) g_uri_unref(uri);
    if (!https) return fail("The updater endpoint must be an https URL: " + config.endpoint);
    return validate_pubkey(config.pubkey);
}

Status register_updater(Bridge& bridge, const UpdaterConfig& config) {
    QM_CHECK(validate_updater_config(config));
    auto not_built = [](std::string what) {
        return [what](const Json&, Reply reply) {
            reply(fail("The self-update service cannot " + what + " in this version of Quillmarsh"));
        };
    };
    bridge.add_service("plugin:updater|check", not_built("check for updates"));
    bridge.add_service("plugin:updater|download_and_install", not_built("download and install updates"));
    LOG_INFO(kTarget, "Self-update service registered, feed: {}", config.endpoint);
    return {};
}

}  // namespace qm::shell
