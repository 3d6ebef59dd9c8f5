// The download command: not built yet, so every download answers as an unknown command.
#include "commands/http_cmd.hpp"

qm::Result<qm::CommandResult> qm::http_cmd::download_file(const Json&) {
    return fail("Unknown command: http.download_file");
}
