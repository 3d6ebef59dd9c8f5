// Stand-in until the download command is in place.
#include "commands/http_cmd.hpp"

qm::Result<qm::CommandResult> qm::http_cmd::download_file(const Json&) {
    return fail("Unknown command: http.download_file");
}
