// Stand-ins with an empty catalogue, until the catalogue and the program
// runner are in place: no tool is available and no program can be run.
#include "commands/tools_cmd.hpp"
#include "functions/file/supported.hpp"
#include "functions/loaders.hpp"
#include "functions/tool/availability.hpp"

namespace qm {

Result<bool> functions::check_tool_available(const std::string&) { return false; }

Result<std::string> functions::get_bin_path(const std::string& id) {
    return fail("Not found tool bin path for: " + id);
}

Json functions::get_supported_file_functions(const std::set<std::string>&) { return Json::object(); }

Status functions::load_tools() { return {}; }
Status functions::load_functions() { return {}; }

Result<CommandResult> tools_cmd::model_tool_mock_command_execution(const std::string&, const Json&) {
    return fail("Unknown command: tool.model.");
}

}  // namespace qm

#include "commands/http_cmd.hpp"

qm::Result<qm::CommandResult> qm::http_cmd::download_file(const Json&) {
    return fail("Unknown command: http.download_file");
}
