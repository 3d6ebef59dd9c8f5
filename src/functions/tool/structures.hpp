// One tool of the catalogue (an external program or a model file) and its gate.
#pragma once

#include <string>
#include <vector>

#include "functions/common/structures.hpp"

namespace qm::functions {

struct RequiredVersion {
    std::string min;
    std::string max;
};

struct ToolFunction : FunctionEntry {
    // A program name found through PATH, or a path inside the application
    // data folder when the configured text holds a "/".
    std::string bin_path;
    std::vector<std::string> bin_version_args;
    RequiredVersion required_bin_version;
    Json installation = nullptr;
    // Whether the tool passed its test, once per way of finding its program:
    // through the user's PATH (the Tools page's lookup; shown as `available`)
    // and in the system folders only (the command gate's). A program in a
    // folder of the user's PATH is available to the one and not the other.
    bool available = false;
    bool available_in_system_folders = false;
    std::string version;

    // Fails with the refusal text when the entry is not offered here.
    static Result<ToolFunction> create(const std::string& id, const Json& config, const std::string& worker_file,
                                       const std::string& worker_utils_file);
    Json to_json() const;
};

// A configured `bin.path` text with "/": its parts joined onto the application
// data folder. Empty, "." and ".." parts add no level, so the answer never
// leaves that folder.
Result<std::string> resolve_in_app_data(const std::string& text);

}  // namespace qm::functions
