#include "app/app_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

// The version lives in one fixed record of the program's data, read at run
// time, so that a copy of a build can carry another version by rewriting
// those bytes (the self-update tests make their next release that way).
extern "C" __attribute__((used)) const char qm_version_record[32] = "QUILLMARSH_VERSION=0.7.2";

namespace qm::app_settings {

std::string app_version() {
    const char* record = qm_version_record;
    asm("" : "+r"(record));  // never folded into a constant
    return std::string(record + std::string_view("QUILLMARSH_VERSION=").size());
}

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

// The publisher's minisign public key (Base64 of the key file): releases
// and content archives are signed with its secret half.
constexpr const char* kPublisherKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzFFODk1NTIyMTk0RjMwRgpSV1FQODVRaFVwWG93WUNh"
    "QktJU0hzWUdWMmlpRFFMWHZ6U1BmQ21qUTZId2pzSnE0Qm16cHd3dgo=";

std::string update_public_key() { return from_env("QUILLMARSH_UPDATE_PUBKEY", kPublisherKey); }

std::string content_public_key() { return from_env("QUILLMARSH_CONTENT_PUBKEY", kPublisherKey); }

http::ClientOptions http_client_options() {
    http::ClientOptions options;
    options.extra_ca_bundle = from_env("QUILLMARSH_HTTP_CA_BUNDLE", "");
    std::string stall = from_env("QUILLMARSH_HTTP_STALL_SECONDS", "");
    if (!stall.empty() && stall.find_first_not_of("0123456789") == std::string::npos && stall.size() < 6)
        options.limits.stall_seconds = std::max(1L, std::stol(stall));
    return options;
}

}  // namespace qm::app_settings
