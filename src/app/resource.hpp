// The paths of the application data folder and of the content folders in
// use. They only compute: nothing here creates a file or a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::resource {

inline constexpr const char* kAppDirName = "Quillmarsh";

// $XDG_DATA_HOME/Quillmarsh (when set and absolute), else ~/.local/share/Quillmarsh.
Result<std::filesystem::path> get_app_data_dir();
// The user's own font folder: $XDG_DATA_HOME/fonts (same rule), else ~/.local/share/fonts;
// fails with "Cannot get user's font directory".
Result<std::filesystem::path> get_user_font_dir();

Result<std::filesystem::path> get_i18n_dir_in_app_data();
Result<std::filesystem::path> get_function_dir_in_app_data();
Result<std::filesystem::path> get_template_dir_in_app_data();
Result<std::filesystem::path> get_i18n_dir_using();
Result<std::filesystem::path> get_function_dir_using();
Result<std::filesystem::path> get_function_category_dir_using(const std::vector<std::string>& parts);
Result<std::filesystem::path> get_template_dir_using();

}  // namespace qm::resource
