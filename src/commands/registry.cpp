/*
 * Builds the complete command table by passing one HandlerTable through the register_commands
 * function of each area listed here. The areas choose their own command names; this code knows
 * only the areas.
 */
#include "commands/registry.hpp"

#include "commands/array_cmd.hpp"
#include "commands/env_cmd.hpp"
#include "commands/exif_cmd.hpp"
#include "commands/file_binary_cmd.hpp"
#include "commands/file_cmd.hpp"
#include "commands/file_info_cmd.hpp"
#include "commands/files_cmd.hpp"
#include "commands/font_cmd.hpp"
#include "commands/http_cmd.hpp"
#include "commands/i18n_cmd.hpp"
#include "commands/image_cmd.hpp"
#include "commands/path_cmd.hpp"
#include "commands/semver_cmd.hpp"
#include "commands/template_cmd.hpp"
#include "commands/text_cmd.hpp"
#include "commands/tools_cmd.hpp"
#include "commands/updater_cmd.hpp"
#include "commands/url_cmd.hpp"
#include "commands/zip_cmd.hpp"

namespace qm::command_router {

// A new area needs its header above and a call here, or its commands stay out of the table.
// Handlers are stored by plain assignment, as in path_cmd, so if two areas used the same name, the
// later call would replace the earlier handler.
void register_all_commands(HandlerTable& table) {
    path_cmd::register_commands(table);
    i18n_cmd::register_commands(table);
    tools_cmd::register_commands(table);
    updater_cmd::register_commands(table);
    file_cmd::register_commands(table);
    semver_cmd::register_commands(table);
    url_cmd::register_commands(table);
    array_cmd::register_commands(table);
    env_cmd::register_commands(table);
    template_cmd::register_commands(table);
    font_cmd::register_commands(table);
    http_cmd::register_commands(table);
    image_cmd::register_commands(table);
    text_cmd::register_commands(table);
    files_cmd::register_commands(table);
    file_binary_cmd::register_commands(table);
    zip_cmd::register_commands(table);
    file_info_cmd::register_commands(table);
    exif_cmd::register_commands(table);
}

}  // namespace qm::command_router
