/*
 * Passes one path to GIO's blocking trash call and returns its error text, releasing the file
 * object and the error before leaving.
 */
#include "thelib/fs/trash.hpp"

#include <gio/gio.h>

namespace qm::trash {

Status move_to_trash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string message = error ? error->message : "Failed to move to the Trash: " + path;
    g_clear_error(&error);
    return fail(message);
}

}  // namespace qm::trash
