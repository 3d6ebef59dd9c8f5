// CallError: the failure of the three front-end commands, one message text
// that reaches the page as a JSON string.
#pragma once

#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm {

struct CallError {
    std::string message;
    // The JSON string value the window shell rejects the page's call with.
    std::string to_json_text() const { return to_compact(Json(message)); }
};

inline Error pack_called_error(std::string message) { return Error{std::move(message)}; }

}  // namespace qm
