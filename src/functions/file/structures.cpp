/*
 * Builds a file function from its JSON config and turns it back into JSON, leaving the common
 * fields to FunctionEntry and handling only `variables` itself.
 */
#include "functions/file/structures.hpp"

namespace qm::functions {

Result<FileFunction> FileFunction::create(const std::string& id, const Json& config, const std::string& worker_file,
                                          const std::string& worker_utils_file) {
    std::string type = text_member(config, "type");
    if (type != "file") return fail("Ignore the function, type is not file: " + type);
    QM_TRY(FunctionEntry entry, FunctionEntry::create(id, std::move(type), config, worker_file, worker_utils_file));
    const Json* variables = member(config, "variables");
    // A missing `variables` becomes JSON null, so to_json still writes the key.
    return FileFunction{std::move(entry), variables ? *variables : Json(nullptr)};
}

Json FileFunction::to_json() const {
    Json out = FunctionEntry::to_json();
    out["variables"] = variables;
    return out;
}

}  // namespace qm::functions
