// The interface translations: the language list and one language's texts.
#pragma once

#include "commands/command_router.hpp"

namespace qm::i18n_cmd {

Result<CommandResult> load_languages(const Json& params);
Result<CommandResult> load_translation(const Json& params);

void register_commands(command_router::HandlerTable& table);

}  // namespace qm::i18n_cmd
