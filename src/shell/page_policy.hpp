// The Content-Security-Policy sent with every file the window loads: one
// policy for the page, and a table of the documents that need another.
#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// One directive of a policy: its name and its sources as written in the header.
struct PolicyDirective {
    std::string_view name;
    std::string_view sources;
};

// The header value for the embedded file served at `path` (after the lookup's
// fallbacks, so every route of the page gets the page's policy).
std::string content_security_policy(std::string_view path);

}  // namespace qm::shell
