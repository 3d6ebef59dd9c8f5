/*
 * Handles image requests: drawing SVG as PNG, optimizing PNG files, removing backgrounds and
 * turning images into SVG. The handlers read their parameters, leave the image work to the library
 * and report the path of the file that was written. The request that brings its SVG as text is
 * different: it writes no file and returns the PNG bytes and the size in the content.
 */
#include "commands/image_cmd.hpp"

#include <span>

#include "commands/utils.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/image_rmbg.hpp"
#include "thelib/image/image_trace.hpp"
#include "thelib/image/png_optimize.hpp"
#include "thelib/image/svg.hpp"

namespace qm::image_cmd {

Result<CommandResult> raw_svg_to_png(const Json& params) {
    const Json* svg_text = param(params, "svg");
    if (!svg_text || !svg_text->is_string()) return fail("Missing 'svg' parameter");
    QM_TRY(svg::RenderedPng rendered, svg::svg_to_png(svg_text->get_ref<const std::string&>(),
                                                      size_param(params, "width"), size_param(params, "height")));
    const auto* bytes = reinterpret_cast<const uint8_t*>(rendered.png.data());
    Json content = Json::object();
    // PNG data is binary and a JSON text has to be UTF-8, so the bytes go out as an array. `bytes`
    // points into `rendered`, which must stay alive until the array is built.
    content["data"] = byte_array(std::span(bytes, rendered.png.size()));
    content["height"] = rendered.height;
    content["width"] = rendered.width;
    return CommandResult::with_content(std::move(content));
}

Result<CommandResult> file_svg_to_png(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params({"input_file"}, params));
    QM_TRY(std::string output, get_string_val_from_params({"output_file"}, params));
    QM_TRY(std::string svg_text, read_whole_file(input, kSvgFile));
    // A file can hold any bytes, so they are checked before the renderer gets them; an SVG saved
    // as UTF-16 with a byte order mark, for example, is refused here.
    if (!is_valid_utf8(svg_text)) return fail("stream did not contain valid UTF-8");
    QM_TRY(svg::RenderedPng rendered,
           svg::svg_to_png(svg_text, size_param(params, "width"), size_param(params, "height")));
    // Written only after the drawing succeeded, so a bad SVG leaves an earlier file at that path
    // as it was.
    QM_CHECK(write_file_atomic(output, rendered.png));
    CommandResult result;
    result.add_output_path(output);
    return result;
}

Result<CommandResult> png_optimize(const Json& params) {
    QM_TRY(FileConversionParams files, parse_file_conversion_params(params));
    QM_CHECK(png_optimize::optimize_file(files.input_file, files.actual_output_file));
    return CommandResult::with_output_path(files.actual_output_file);
}

Result<CommandResult> remove_background(const Json& params) {
    QM_TRY(FileConversionParams files, parse_file_conversion_params(params));
    // Loading the image before looking up the model means an unreadable input is reported first,
    // even when the model is missing as well.
    QM_TRY(image::Image source, image::load_image(files.input_file));
    // A missing model is logged where the removal logs.
    QM_TRY(std::string model, require_tool(image_rmbg::kToolId, {.log_target = image_rmbg::kLogTarget}));
    QM_TRY(image::Image cut_out, image_rmbg::remove_background(source, model));
    // The saver returns a path, which replaces the requested one, so the answer below reports what
    // the saver gave back.
    QM_TRY(files.actual_output_file, image::save_image_with_png(cut_out, files.actual_output_file));
    return CommandResult::with_output_path(files.actual_output_file);
}

Result<CommandResult> file_image_to_svg(const Json& params) {
    QM_TRY(FileConversionParams files, parse_file_conversion_params(params));
    // Equal formats are not an error: the caller gets the status "ignored", no output path is set
    // and no file is written. Only the parsed extensions are compared, not the contents.
    if (files.src_ext == files.target_ext) {
        CommandResult ignored;
        ignored.status = "ignored";
        ignored.message = "Source and target format are the same";
        return ignored;
    }
    QM_TRY(std::string written, image::file_image_to_svg(files.input_file, files.actual_output_file,
                                                           flag_is_true(params, "color_colorful")));
    return CommandResult::with_output_path(written);
}

void register_commands(command_router::HandlerTable& table) {
    table["image.svg_to_png"] = raw_svg_to_png;
    table["file.svg_to_png"] = file_svg_to_png;
    table["file.image.png_optimize"] = png_optimize;
    table["file.image.remove_background"] = remove_background;
    table["file.image_to_svg"] = file_image_to_svg;
}

}  // namespace qm::image_cmd
