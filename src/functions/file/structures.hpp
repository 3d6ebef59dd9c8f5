// One file function of the catalogue and its gate.
#pragma once

#include <string>

#include "functions/common/structures.hpp"

namespace qm::functions {

struct FileFunction : FunctionEntry {
    Json variables = nullptr;

    // Fails with the refusal text when the entry is not offered here.
    static Result<FileFunction> create(const std::string& id, const Json& config, const std::string& worker_file,
                                       const std::string& worker_utils_file);
    Json to_json() const;
};

}  // namespace qm::functions
