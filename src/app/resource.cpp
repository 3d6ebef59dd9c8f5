/*
 * Works out the folders for application data, fonts and versioned content. The data and font paths
 * start from user_data_home, whose empty result the callers turn into an error. The "in app data"
 * functions give a path whether or not it exists, while the "using" ones ask the file system on
 * each call and choose between that path and the program's own resources.
 */
#include "app/resource.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

// The one include up the layers: the running version is kept in config's
// APP_STATUS (DEVELOPERS.md, Layers).
#include "config/init.hpp"
#include "thelib/process/sys.hpp"

namespace qm::resource {

namespace fs = std::filesystem;

namespace {

// $XDG_DATA_HOME when set and absolute, else ~/.local/share; nothing without a home folder.
std::optional<fs::path> user_data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value would make the folder depend on the working directory.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
    auto home = sys::get_home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

Result<fs::path> in_app_data(const char* kind) {
    QM_TRY(fs::path data, get_app_data_dir());
    return data / kind / config::get_app_ver_dirname();
}

Result<fs::path> using_dir(const char* kind) {
    QM_TRY(fs::path per_version, in_app_data(kind));
    struct stat st {};
    // Existence alone decides: an empty folder is still chosen, and any stat failure, not just a
    // missing folder, leads to the resources.
    if (::stat(per_version.c_str(), &st) == 0) return per_version;
    QM_TRY(fs::path res, sys::get_exe_resources_dir());
    return res / kind;
}

}  // namespace

Result<fs::path> get_app_data_dir() {
    auto base = user_data_home();
    if (!base) return fail("Cannot get user's data directory");
    return *base / kAppDirName;
}

Result<fs::path> get_user_font_dir() {
    auto base = user_data_home();
    if (!base) return fail("Cannot get user's font directory");
    return *base / "fonts";
}

Result<fs::path> get_i18n_dir_in_app_data() { return in_app_data("i18n"); }
Result<fs::path> get_function_dir_in_app_data() { return in_app_data("functions"); }
Result<fs::path> get_template_dir_in_app_data() { return in_app_data("templates"); }
Result<fs::path> get_i18n_dir_using() { return using_dir("i18n"); }
Result<fs::path> get_function_dir_using() { return using_dir("functions"); }
Result<fs::path> get_template_dir_using() { return using_dir("templates"); }

// Parts are appended in order; an empty list gives the functions folder itself.
Result<fs::path> get_function_category_dir_using(const std::vector<std::string>& parts) {
    QM_TRY(fs::path dir, get_function_dir_using());
    for (const auto& p : parts) dir /= p;
    return dir;
}

}  // namespace qm::resource
