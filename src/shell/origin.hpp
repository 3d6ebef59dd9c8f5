// The page's origin and what may be loaded in the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

inline constexpr std::string_view kScheme = "quillmarsh";
inline constexpr std::string_view kAppOrigin = "quillmarsh://localhost/";

// Whether the window may navigate (main frame or a frame) to `uri`: the app's
// own origin and the empty documents of frames; nothing else.
bool is_allowed_navigation(std::string_view uri);

// "text/uri-list" data -> local paths; comments, non-file URIs and URIs that
// are not local files are dropped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace qm::shell
