#include "app/app_settings.hpp"

#include <cstdlib>
#include <utility>

namespace qm::app_settings {

std::string release_server() {
    std::string value = "https://releases.quillmarsh.app";
    if (const char* env = std::getenv("QUILLMARSH_RELEASE_SERVER"); env && *env) value = env;
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

namespace {
std::string from_env(const char* name, std::string fallback) {
    const char* env = std::getenv(name);
    return env && *env ? std::string(env) : std::move(fallback);
}
}  // namespace

std::string update_feed() { return from_env("QUILLMARSH_UPDATE_FEED", release_server() + "/latest/app.json"); }

std::string update_public_key() {
    return from_env("QUILLMARSH_UPDATE_PUBKEY",
                    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzFFODk1NTIyMTk0RjMwRgpSV1FQODVRaFVwWG93WUNh"
                    "QktJU0hzWUdWMmlpRFFMWHZ6U1BmQ21qUTZId2pzSnE0Qm16cHd3dgo=");
}

}  // namespace qm::app_settings
