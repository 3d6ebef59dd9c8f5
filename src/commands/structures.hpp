// CommandResult: the answer of every router command.
#pragma once

#include <string>
#include <vector>

#include "thelib/base/json.hpp"

namespace qm {

struct CommandResult {
    std::string status = "ok";
    std::string message;
    std::vector<std::string> output_paths;
    Json content = nullptr;

    // An "ok" result carrying only `content`.
    static CommandResult with_content(Json content) {
        CommandResult result;
        result.content = std::move(content);
        return result;
    }

    // An "ok" result naming the one path it wrote, as its content and its output path.
    static CommandResult with_output_path(const std::string& path, std::string message = "") {
        CommandResult result = with_content(path);
        result.message = std::move(message);
        result.add_output_path(path);
        return result;
    }

    void add_output_path(const std::string& path) { output_paths.push_back(path); }
    // {"content":..,"message":..,"output_paths":[..],"status":..}
    Json to_json() const&;
    // The same, the content moved rather than copied.
    Json to_json() &&;
};

}  // namespace qm
