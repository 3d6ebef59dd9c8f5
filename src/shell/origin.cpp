/*
 * Decides which addresses the window may navigate to and turns dropped uri-list data into local
 * file paths.
 */
#include "shell/origin.hpp"

#include <glib.h>

namespace qm::shell {

bool is_allowed_navigation(std::string_view uri) {
    if (uri.substr(0, kAppOrigin.size()) == kAppOrigin) return true;
    return uri == "about:blank" || uri == "about:srcdoc";
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    std::string text(uri_list);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** u = uris; u && *u; ++u) {
        // Only local files ("file:///p" or "file://localhost/p").
        gchar* host = nullptr;
        // path stays null when the conversion fails; both strings are freed below.
        gchar* path = g_filename_from_uri(*u, &host, nullptr);
        bool local = path && (!host || !*host || g_strcmp0(host, "localhost") == 0);
        if (local) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace qm::shell
