// The self-update service's commands in the window's bridge.
#pragma once

#include "app/self_updater.hpp"
#include "shell/bridge.hpp"

namespace qm::shell {

// Validates the configuration and adds "plugin:updater|check" and
// "plugin:updater|download_and_install" to the bridge; both run on the worker
// pool, never on the window's thread.
Status register_updater(Bridge& bridge, const self_updater::UpdaterConfig& config);

}  // namespace qm::shell
