#include "commands/image_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/image.hpp"
#include "thelib/image_rmbg.hpp"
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

Result<CommandResult> remove_background(const Json& params) {
    QM_TRY(FileConversionParams files, parse_file_conversion_params(params));
    QM_TRY(image::Image source, image::load_image(files.input_file));
    QM_TRY(image::Image cut_out, image_rmbg::remove_background(source));
    QM_TRY(files.actual_output_file, image::save_image_with_png(cut_out, files.actual_output_file));
    return path_answer(files.actual_output_file);
}

void register_commands(command_router::HandlerTable& table) {
    table["file.image.png_optimize"] = png_optimize;
    table["file.image.remove_background"] = remove_background;
}

}  // namespace qm::image_cmd
