// The creator page's templates: listing one scope and category, and reading
// one template's content file. Nothing here writes a template.
#pragma once

#include "commands/command_router.hpp"

namespace qm::template_cmd {

Result<CommandResult> list_templates(const Json& params);
Result<CommandResult> get_template_content(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::template_cmd
