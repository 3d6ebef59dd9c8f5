#include "main/startup.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/actions.hpp"
#include "app/app_settings.hpp"
#include "app/logger.hpp"
#include "app/resource.hpp"
#include "commands/command_router.hpp"
#include "config/caller.hpp"
#include "config/init.hpp"
#include "functions/file/command_caller.hpp"
#include "functions/loaders.hpp"
#include "main/login_shell.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/process/sys.hpp"

namespace qm::startup {

namespace {

constexpr const char* kTarget = "project";

// Descriptors 0, 1 and 2 are open from the start (on /dev/null when the
// program was started without them), so no file of ours takes one of those
// numbers and reaches a child program as its standard input or output.
void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR);  // the lowest free number: `fd`
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

// The command router's answer as JSON, for the routers below it.
Result<Json> route_command(const std::string& command, const Json& params, shell::ProgramSearch search) {
    QM_TRY(CommandResult result, command_router::route(command, params, search));
    return std::move(result).to_json();
}

}  // namespace

void connect_routers() {
    actions::set_routes({route_command, functions::load_tools, functions::load_functions});
    command_caller::set_router(route_command);
}

std::string platform_line(const ShellInfo& shell) {
    auto exe_dir = sys::get_exe_dir();
    std::string dir = exe_dir ? utf8_lossy(exe_dir->native()) : "unknown";
    return fmt::format("Platform: {} {}, Architecture: {}, {} version: {},  Exe directory: {}", sys::get_platform(),
                       sys::get_platform_version(), sys::kArch, shell.name, shell.version, dir);
}

void prepare_process(const ShellInfo& shell, const Options& options) {
    connect_routers();
    open_standard_descriptors();
    // A write past the file-size limit fails with "File too large" instead of
    // ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    // In the background from here on: the window does not wait for the login
    // shell, only the programs we start do.
    if (options.adopt_login_shell_path) login_shell::begin_adopting_login_shell_path();
    // A file rewritten in place whose folder we may not write keeps its backup copy here.
    if (auto data = resource::get_app_data_dir()) set_backup_folder(*data / "backups");
    if (auto logged = logger::setup_logger(); !logged) {
        std::fprintf(stderr, "Failed to setup logger: %s\n", logged.error().c_str());
    }
    LOG_INFO(kTarget, "main start");
    LOG_INFO(kTarget, "{}", platform_line(shell));
    caller::load_user_config();
}

void store_app_version() {
    auto locked = config::APP_STATUS().lock();
    if (locked.poisoned()) {
        LOG_ERROR(kTarget, "Failed to lock APP_STATUS");
        return;
    }
    locked->app_version = app_settings::app_version();
    LOG_INFO(kTarget, "App version: {}", locked->app_version);
}

}  // namespace qm::startup
