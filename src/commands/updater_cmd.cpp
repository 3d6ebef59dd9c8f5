#include "commands/updater_cmd.hpp"

#include "app/app_settings.hpp"
#include "app/resource.hpp"
#include "commands/http_cmd.hpp"
#include "commands/utils.hpp"
#include "thelib/debug_text.hpp"
#include "thelib/log.hpp"

namespace qm::updater_cmd {

namespace fs = std::filesystem;

Result<CommandResult> download_app_windows_installer(const Json& params) {
    QM_TRY(std::string v, required_string_param(params, "version"));
    std::string url = app_settings::release_server() + "/app/v" + v + "/Quillmarsh_" + v + "_x64-setup.exe";
    QM_TRY(fs::path data, resource::get_app_data_dir());
    LOG_INFO("project::commands::updater_cmd", "download windows installer from: {}", url);
    fs::path installer = data / "downloads" / "quillmarsh-installer.exe";
    if (!is_valid_utf8(installer.native())) return fail("Failed to get the installer file path");
    Json request = {{"output_file", installer.string()}, {"resume", false}, {"url", url}};
    QM_TRY(CommandResult downloaded, http_cmd::download_file(request));
    if (downloaded.status != "ok") return fail(downloaded.message);
    CommandResult result;
    result.message = "Installer downloaded";
    result.content = installer.string();
    return result;
}

void register_commands(command_router::HandlerTable& table) {
    table["updater.download_app_windows_installer"] = download_app_windows_installer;
}

}  // namespace qm::updater_cmd
