/*
 * Builds the JSON answer of a command; the const overload copies the result and lets the moving
 * one do the work.
 */
#include "commands/structures.hpp"

namespace qm {

Json CommandResult::to_json() const& { return CommandResult(*this).to_json(); }

Json CommandResult::to_json() && {
    Json out = Json::object();
    out["content"] = std::move(content);
    out["message"] = std::move(message);
    out["output_paths"] = std::move(output_paths);
    out["status"] = std::move(status);
    return out;
}

}  // namespace qm
