#include "commands/image_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/png_optimize.hpp"

namespace qm::image_cmd {

namespace {

CommandResult path_answer(const std::string& path) {
    CommandResult result = CommandResult::with_content(path);
    result.add_output_path(path);
    return result;
}

}  // namespace

Result<CommandResult> png_optimize(const Json& params) {
    QM_TRY(FileConversionParams files, parse_file_conversion_params(params));
    QM_CHECK(png_optimize::optimize_file(files.input_file, files.actual_output_file));
    return path_answer(files.actual_output_file);
}

void register_commands(command_router::HandlerTable& table) {
    table["file.image.png_optimize"] = png_optimize;
}

}  // namespace qm::image_cmd
