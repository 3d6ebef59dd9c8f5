/*
 * Answers whether two versions stand in the relation named by an operator, all three given as
 * required texts.
 */
#include "commands/semver_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/base/version.hpp"

namespace qm::semver_cmd {

Result<CommandResult> compare(const Json& params) {
    QM_TRY(const std::string* version1, required_string_param(params, "version1"));
    QM_TRY(const std::string* version2, required_string_param(params, "version2"));
    QM_TRY(const std::string* op, required_string_param(params, "operator"));
    // Reads as "version1 operator version2"; swapping the versions would reverse every ordering
    // test. An error from the comparison fails the command instead of answering false.
    QM_TRY(bool holds, version::compare_semver(*version1, *op, *version2));
    return CommandResult::with_content(holds);
}

void register_commands(command_router::HandlerTable& table) { table["semver.compare"] = compare; }

}  // namespace qm::semver_cmd
