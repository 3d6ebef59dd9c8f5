/*
 * Passes a path to the file attribute helpers and wraps their JSON as the answer. The metadata
 * query also hands over a callback that finds the external tool and gets its reading, which the
 * basic query does without.
 */
#include "commands/file_info_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/fs/exiftool.hpp"
#include "thelib/fs/file_attribute.hpp"

namespace qm::file_info_cmd {

namespace {

constexpr const char* kTarget = "project::commands::file_info_cmd";
constexpr const char* kMetadataTool = "tool.exe.exiftool";

// The metadata tool's reading, through the tool catalogue's program.
Result<Json> tool_metadata(const std::string& path) {
    // The program is looked up on each call, and a failed lookup becomes this reading's error
    // before the tool is asked for anything.
    QM_TRY(std::string program, require_tool(kMetadataTool, {.log_target = kTarget}));
    return exiftool::get_file_metadata(program, path);
}

}  // namespace

Result<CommandResult> get_basic_info(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"input_file", "input_path"}, params));
    QM_TRY(Json info, file_attribute::get_basic(path));
    return CommandResult::with_content(std::move(info));
}

Result<CommandResult> get_metadata_info(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"input_file", "input_path"}, params));
    // The reader goes in as a function, so the attribute helper decides whether and when it is
    // called.
    QM_TRY(Json metadata, file_attribute::get_metadata(path, tool_metadata));
    return CommandResult::with_content(std::move(metadata));
}

void register_commands(command_router::HandlerTable& table) {
    table["file.info.basic"] = get_basic_info;
    table["file.info.metadata"] = get_metadata_info;
}

}  // namespace qm::file_info_cmd
