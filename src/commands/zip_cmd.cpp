/*
 * Unpacks the archive named by input_file, or by input_path when the former is absent or null, and
 * answers with the target folder. A parameter that fails its check stops the command before
 * anything is unpacked.
 */
#include "commands/zip_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/archive/compress.hpp"

namespace qm::zip_cmd {

Result<CommandResult> unzip_file(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params({"input_file", "input_path"}, params));
    QM_TRY(std::string output_dir, get_string_val_from_params({"output_dir"}, params));
    QM_CHECK(compress::unzip_to(input, output_dir));
    return CommandResult::with_output_path(output_dir, "File unzipped successfully");
}

void register_commands(command_router::HandlerTable& table) { table["zip.unzip_file"] = unzip_file; }

}  // namespace qm::zip_cmd
