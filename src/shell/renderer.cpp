/*
 * Scans a device folder for a render node and sets WebKit's environment variable when it finds
 * none.
 */
#include "shell/renderer.hpp"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

namespace qm::shell {

bool has_render_node(const std::string& dri_dir) {
    DIR* dir = ::opendir(dri_dir.c_str());
    // A folder that cannot be opened counts as one without a render node.
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool choose_renderer(const std::string& dri_dir) {
    if (has_render_node(dri_dir) || std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return false;
    return ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) == 0;
}

}  // namespace qm::shell
