/*
 * Runs the given program on one path and takes the answer from its printed JSON array; empty
 * output is handled before parsing.
 */
#include "thelib/fs/exiftool.hpp"

#include "thelib/process/shell.hpp"

namespace qm::exiftool {

Result<Json> get_file_metadata(const std::string& program, const std::string& path) {
    QM_TRY(std::string out, shell::exec_command(program, {"-j", "-g", "--", path}));
    if (out.empty()) return Json::object();
    QM_TRY(Json parsed, parse_json(out));
    if (parsed.is_array() && !parsed.empty()) return parsed[0];
    return Json(nullptr);
}

}  // namespace qm::exiftool
