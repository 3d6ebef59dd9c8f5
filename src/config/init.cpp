#include "config/init.hpp"

#include "thelib/base/log.hpp"
#include "thelib/process/sys.hpp"

namespace qm::config {

// Leaked on purpose: worker threads may still read them while the process exits.
Guarded<AppConfig>& USER_UI_CONFIG() {
    static auto* doc = new Guarded<AppConfig>("user", "ui");
    return *doc;
}

Guarded<AppConfig>& USER_MORV_CONFIG() {
    static auto* doc = new Guarded<AppConfig>("user", "file_function");
    return *doc;
}

Guarded<AppStatus>& APP_STATUS() {
    static auto* status = new Guarded<AppStatus>();
    return *status;
}

std::string get_app_version() {
    auto locked = APP_STATUS().lock_retrying();
    if (!locked) {
        // Logged under the target the version's reader has always had.
        LOG_WARN("project::thelib::sys", "Failed to acquire lock APP_STATUS");
        return "";
    }
    return (*locked)->app_version;
}

std::string get_app_ver_dirname() { return sys::app_ver_dirname_of(get_app_version()); }

}  // namespace qm::config
