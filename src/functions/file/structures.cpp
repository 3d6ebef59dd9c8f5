#include "functions/file/structures.hpp"

namespace qm::functions {

Result<FileFunction> FileFunction::create(const std::string& id, const Json& config, const std::string& worker_file,
                                          const std::string& worker_utils_file) {
    std::string type = text_member(config, "type");
    if (type != "file") return fail("Ignore the function, type is not file: " + type);
    QM_TRY(ProfileAndMatches common, check_common_gates(config));
    const Json* variables = member(config, "variables");
    return FileFunction{id,
                        std::move(type),
                        std::move(common.profile),
                        std::move(common.matches),
                        variables ? *variables : Json(nullptr),
                        worker_file,
                        worker_utils_file};
}

Json FileFunction::to_json() const {
    return Json{{"name", name},
                {"func_type", func_type},
                {"profile", profile.to_json()},
                {"matches", matches.to_json()},
                {"variables", variables},
                {"worker_file", worker_file},
                {"worker_utils_file", worker_utils_file}};
}

}  // namespace qm::functions
