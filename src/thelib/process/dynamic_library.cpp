/*
 * Tries the paths in order with dlopen, copying each failure's dlerror text at once, since the
 * next dlopen call may replace it.
 */
#include "thelib/process/dynamic_library.hpp"

#include <dlfcn.h>

namespace qm::dynlib {

Result<Opened> open_first(const std::vector<std::string>& paths) {
    std::string tried;
    for (const auto& path : paths) {
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return Opened{handle, path};
        if (!tried.empty()) tried += "; ";
        tried += dlerror();
    }
    return fail(tried.empty() ? "no path to try" : tried);
}

}  // namespace qm::dynlib
