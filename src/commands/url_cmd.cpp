#include "commands/url_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/process/shell.hpp"

namespace qm::url_cmd {

// The desktop's opener, run without a shell and found in the system folders
// only: a script could put a program of that name into a folder of PATH.
constexpr const char* kOpener = "xdg-open";

Result<CommandResult> open_url(const Json& params) {
    QM_TRY(std::string url, required_name_param(params, "url"));
    // The opener would read a leading "-" as one of its own options.
    if (!url.empty() && url.front() == '-') return fail("`url` must not begin with \"-\"");
    QM_TRY(std::string printed, shell::exec_command(kOpener, {url}, shell::ProgramSearch::SystemFolders));
    CommandResult result;
    result.message = std::move(printed);
    result.content = std::move(url);
    return result;
}

void register_commands(command_router::HandlerTable& table) { table["url.open"] = open_url; }

}  // namespace qm::url_cmd
