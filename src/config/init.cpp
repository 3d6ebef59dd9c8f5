#include "config/init.hpp"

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

}  // namespace qm::config
