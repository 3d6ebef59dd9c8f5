/*
 * Shows a path in the desktop's file manager, and lists the names in one folder that match a
 * pattern; the two jobs share no state. reveal_path builds a file URI, asks the file manager over
 * the session bus, and falls back to xdg-open on the containing folder when that call fails. It
 * reports nothing to its caller. dir_list reads a single level and filters by kind before it tries
 * the pattern.
 */
#include "thelib/fs/file_find.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/regex.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/dir_reader.hpp"
#include "thelib/process/child_process.hpp"
#include "thelib/process/shell.hpp"
#include "thelib/process/user_path.hpp"

namespace qm::file_find {

namespace {

constexpr const char* kTarget = "project::thelib::file_find";
// Bounds the wait for the reply, since the call blocks the calling thread.
constexpr int kShowItemsTimeoutMs = 5000;

// The session bus address, without ever starting a bus of our own.
std::string session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // Characters with a meaning in the D-Bus address syntax, such as a comma, must be escaped. A
    // runtime folder of "/run/user/1000" gives "unix:path=/run/user/1000/bus".
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

bool show_items_over_dbus(const std::string& uri) {
    std::string address = session_bus_address();
    if (address.empty()) return false;
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!conn) {
        LOG_DEBUG(kTarget, "session bus unreachable: {}", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    // "^as" reads the strings up to a null pointer, so the closing nullptr is required.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
        &error);
    // A method error or a timeout leaves reply null, which sends reveal_path to its fallback.
    bool shown = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (error) {
        LOG_DEBUG(kTarget, "ShowItems failed: {}", error->message);
        g_clear_error(&error);
    }
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    return shown;
}

// xdg-open (from the system folders only, never a copy on PATH) on a folder,
// without a shell; its output goes nowhere so a file manager it leaves running
// cannot hold us.
void open_folder(const std::string& folder) {
    auto opener = shell::find_system_program("xdg-open");
    if (!opener) return;
    user_path::ChildEnvironment env;
    UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devnull.get() < 0) return;
    int null = devnull.get();
    auto started = child_process::start({*opener, {*opener, folder}, env.envp(), {null, null, null}});
    if (started) (void)child_process::wait_for(*started);
}

}  // namespace

void reveal_path(const std::string& path) {
    std::error_code ec;
    // Absolute, so the text can never be taken for an option.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return;
    absolute = absolute.lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/" becomes "/a/b", while "/" stays as
    // it is because it has no relative part.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return;
    bool shown = show_items_over_dbus(uri);
    g_free(uri);
    if (shown) return;
    // For "/a/b" this opens "/a"; the root has no folder above it and is opened itself.
    open_folder((absolute.has_relative_path() ? absolute.parent_path() : absolute).native());
}

Result<std::vector<std::string>> dir_list(const std::string& dir, const std::string& pattern, bool is_full_path,
                                          bool ignore_file, bool ignore_dir) {
    std::vector<std::string> out;
    struct stat st {};
    // Checked before the pattern is compiled, so a missing folder gives an empty list even when
    // the pattern is invalid.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    QM_TRY(regex::Regex re, regex::Regex::compile(pattern));
    DirReader reader(dir);
    if (reader.open_error()) {
        return fail("Error reading directory:" + dir + ". " + os_error_text(reader.open_error()));
    }
    while (auto e = reader.next()) {
        std::string name = utf8_lossy(e->name);
        // The kind matters only to the two filters, so without them no entry needs the extra stat.
        if (ignore_file || ignore_dir) {
            unsigned char type = e->type;
            if (type == DT_UNKNOWN) {
                struct stat est {};
                if (int err = reader.stat_entry(e->name, est, false)) return fail(os_error_text(err));
                // DT_LNK stands here for whatever is neither a regular file nor a folder; such
                // entries pass both filters.
                type = S_ISREG(est.st_mode) ? DT_REG : S_ISDIR(est.st_mode) ? DT_DIR : DT_LNK;
            }
            if (ignore_file && type == DT_REG) continue;
            if (ignore_dir && type == DT_DIR) continue;
        }
        // The pattern is tried on the name alone, even when full paths are returned.
        QM_TRY(bool wanted, re.is_match(name));
        if (!wanted) continue;
        out.push_back(is_full_path ? utf8_lossy(join_path_text(dir, e->name)) : std::move(name));
    }
    // A read that breaks off is only logged: the caller gets the names collected so far as a
    // success.
    if (int err = reader.read_error()) {
        LOG_ERROR(kTarget, "Error reading path:{}. {}", debug_quote(dir), os_error_text(err));
    }
    return out;
}

}  // namespace qm::file_find
