#include "commands/structures.hpp"

namespace qm {

Json CommandResult::to_json() const {
    Json out = Json::object();
    out["content"] = content;
    out["message"] = message;
    out["output_paths"] = output_paths;
    out["status"] = status;
    return out;
}

}  // namespace qm
