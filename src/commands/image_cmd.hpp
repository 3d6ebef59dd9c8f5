// The image commands: SVG rendering, lossless PNG optimisation, background removal, tracing into SVG.
#pragma once

#include <cstdint>

#include "commands/command_router.hpp"
#include "commands/structures.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::image_cmd {

// The `width` or `height` of the SVG commands: a non-negative whole JSON
// number (its low 32 bits); anything else, 800.0 and "800" included, is 0.
uint32_t size_param(const Json& params, const char* key);

// "image.svg_to_png": `svg` (text) rendered at `width` x `height` (0: the
// drawing's own side); content {data: the PNG's bytes, height, width}.
Result<CommandResult> raw_svg_to_png(const Json& params);

// "file.svg_to_png": `input_file` (an SVG file) rendered into `output_file`,
// whose folder must exist; output_paths [output_file].
Result<CommandResult> file_svg_to_png(const Json& params);

// "file.image.png_optimize": the file paths of parse_file_conversion_params;
// answers the output path in output_paths and content.
Result<CommandResult> png_optimize(const Json& params);

// "file.image.remove_background": loads the input, removes its background with
// the installed model and writes a PNG; answers the path written.
Result<CommandResult> remove_background(const Json& params);

// "file.image_to_svg": traces the input into SVG text written to the output
// (colour when `color_colorful` is the JSON value true, else black and white);
// equal extensions answer status "ignored" and touch nothing.
Result<CommandResult> file_image_to_svg(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::image_cmd
