// The steps of start-up that come before the window shell: the routers'
// routes, PATH from the login shell, the log, the two start lines, the
// settings documents.
#pragma once

#include <string>

namespace qm::startup {

struct ShellInfo {
    std::string name;
    std::string version;
};

struct Options {
    bool adopt_login_shell_path = true;
};

void prepare_process(const ShellInfo& shell, const Options& options = {});

// Hands the routers of the lower layers what they reach above them: the
// action router the command router and the catalogue loaders, the command
// gate of function scripts the command router. prepare_process does it first.
void connect_routers();

// "Platform: linux 12, Architecture: x86_64, WebKitGTK version: 2.50.6,  Exe directory: /opt/q"
std::string platform_line(const ShellInfo& shell);

// The set-up hook's first part: stores the running version in APP_STATUS.
void store_app_version();

}  // namespace qm::startup
