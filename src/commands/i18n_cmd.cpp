/*
 * Reads translation files from the translations folder in use and returns them as JSON. The
 * language list is a single file, and failing to load it fails the request. The texts of one
 * language come from three fixed files gathered in one object, where a damaged file gives an empty
 * entry so that the others still reach the interface.
 */
#include "commands/i18n_cmd.hpp"

#include <system_error>

#include "app/resource.hpp"
#include "commands/utils.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"

namespace qm::i18n_cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::commands::i18n_cmd";

// A language code names one folder directly inside the translations folder.
bool is_plain_folder_name(const std::string& code) {
    // These two contain no slash, yet would lead to the translations folder itself or its parent.
    // An empty code passes this check and is handled by the caller.
    if (code == "." || code == "..") return false;
    return code.find('/') == std::string::npos && code.find('\0') == std::string::npos;
}

}  // namespace

Result<CommandResult> load_languages(const Json& /*params*/) {
    QM_TRY(fs::path dir, resource::get_i18n_dir_using());
    fs::path file = dir / "languages.json";
    LOG_INFO(kTarget, "Loading languages from: \"{}\"", file.string());
    auto loaded = load_json_file(file);
    if (!loaded) {
        LOG_ERROR(kTarget, "Failed to load languages: {}", loaded.error());
        return std::move(loaded).take_error();
    }
    return CommandResult::with_content(std::move(*loaded));
}

Result<CommandResult> load_translation(const Json& params) {
    QM_TRY(fs::path dir, resource::get_i18n_dir_using());
    const Json* code = param(params, "lang_code");
    if (!code) {
        LOG_ERROR(kTarget, "fn load_translation: `lang_code` is required");
        return fail("`lang_code` is required");
    }
    if (!code->is_string()) return fail("`lang_code` must be a string");
    const std::string& lang = code->get_ref<const std::string&>();
    if (!is_plain_folder_name(lang)) return fail("`lang_code` must name a language folder");

    // An empty code takes the files that lie directly in the translations folder.
    fs::path folder = lang.empty() ? dir : dir / lang;
    Json translation = Json::object();
    for (const char* name : {"app.json", "file-info.json", "messages.json"}) {
        std::string key(name);
        // The answer is keyed by the name without its ending: "file-info.json" becomes
        // "file-info".
        key = key.substr(0, key.find('.'));
        std::error_code ec;
        fs::path file = folder / name;
        // A file that does not exist gets no key at all, which tells it apart from one that exists
        // but failed to load.
        if (!fs::exists(fs::status(file, ec))) continue;
        auto loaded = load_json_file(file);
        if (!loaded) {
            LOG_ERROR(kTarget, "Failed to load language data: {}", loaded.error());
            translation[key] = Json::object();
            continue;
        }
        translation[key] = std::move(*loaded);
    }
    return CommandResult::with_content(std::move(translation));
}

void register_commands(command_router::HandlerTable& table) {
    table["i18n.load.languages"] = load_languages;
    table["i18n.load.translation"] = load_translation;
}

}  // namespace qm::i18n_cmd
