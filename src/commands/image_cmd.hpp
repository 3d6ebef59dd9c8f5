// The image commands: lossless PNG optimisation, background removal (and SVG rendering).
#pragma once

#include "commands/command_router.hpp"
#include "commands/structures.hpp"
#include "thelib/json.hpp"
#include "thelib/result.hpp"

namespace qm::image_cmd {

// "file.image.png_optimize": the file paths of parse_file_conversion_params;
// answers the output path in output_paths and content.
Result<CommandResult> png_optimize(const Json& params);

// "file.image.remove_background": loads the input, removes its background with
// the installed model and writes a PNG; answers the path written.
Result<CommandResult> remove_background(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::image_cmd
