/*
 * Serves the templates stored on disk as root/scope/category/template: one command lists a
 * category with each template's metadata and preview, the other returns the text of one content
 * file. Both take the root from resource and pass the page's names through read_names before
 * building a path from them. Detailed causes go to the log, while several failures reach the
 * caller as a fixed text.
 */
#include "commands/template_cmd.hpp"

#include <algorithm>
#include <system_error>

#include "app/resource.hpp"
#include "commands/utils.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/dir_reader.hpp"

namespace qm::template_cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::commands::template_cmd";

// A name from the page is one folder or file directly inside its parent: it
// never climbs out of the templates folder or reaches into another one.
bool is_single_name(const std::string& name) {
    if (name == "." || name == "..") return false;
    // The length 3 is needed so that the NUL byte belongs to the set; without it the literal would
    // end before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Reads the text parameters in order; the first failing one ends the command.
Result<std::vector<std::string>> read_names(const Json& params, std::initializer_list<const char*> keys,
                                            const char* fn_name) {
    std::vector<std::string> names;
    for (const char* key : keys) {
        // Only adds a log line; the failure itself comes from required_string_param on the next
        // step.
        if (!param(params, key)) LOG_ERROR(kTarget, "fn {}: `{}` is required", fn_name, key);
        QM_TRY(const std::string* name, required_string_param(params, key));
        if (!is_single_name(*name)) return fail(fmt::format("`{}` must be a single name", key));
        names.push_back(*name);
    }
    return names;
}

// JSON has no byte type, so the bytes become an array of numbers from 0 to 255. Going through
// unsigned char matters: byte 0xFF must become 255, not -1.
Json byte_array(const std::string& bytes) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(bytes.size());
    for (unsigned char b : bytes) out.push_back(b);
    return out;
}

}  // namespace

Result<CommandResult> list_templates(const Json& params) {
    QM_TRY(fs::path root, resource::get_template_dir_using());
    QM_TRY(auto names, read_names(params, {"scope", "category"}, "list_templates"));
    fs::path category = root / names[0] / names[1];

    std::error_code ec;
    // With an error code exists does not throw, and a path that cannot be examined is reported as
    // not found.
    if (!fs::exists(category, ec)) {
        LOG_ERROR(kTarget, "Template category not found: {}", debug_quote(category));
        return fail("Template category not found");
    }
    DirReader reader(category.string());
    if (int err = reader.open_error()) return fail(os_error_text(err));

    Json entries = Json::array();
    while (auto entry = reader.next()) {
        struct stat st {};
        if (reader.stat_entry(entry->name, st, true) != 0 || !S_ISDIR(st.st_mode)) continue;
        fs::path folder = category / std::string(entry->name);
        // Metadata is required: a folder whose meta.json cannot be loaded is left out, and the
        // rest are still listed. A preview is optional, and its absence gives an empty array.
        auto meta = load_json_file(folder / "meta.json");
        if (!meta) {
            LOG_ERROR(kTarget, "load_json_file error: {}", debug_quote(meta.error()));
            continue;
        }
        fs::path preview_path = folder / "preview.webp";
        auto preview = read_whole_file(preview_path, kTemplateFile);
        if (!preview) {
            LOG_WARN(kTarget, "failed to read preview file: {}, error: {}", debug_quote(preview_path),
                     debug_quote(preview.error()));
        }
        entries.push_back(Json{{"meta", std::move(*meta)},
                               {"name", utf8_lossy(entry->name)},
                               {"preview", preview ? byte_array(*preview) : Json::array()}});
    }
    // The loop also ends when reading fails, so this check keeps a partial list from passing as
    // complete.
    if (int err = reader.read_error()) return fail(os_error_text(err));

    auto name_of = [](const Json& e) -> std::string_view {
        const Json& n = e["name"];
        return n.is_string() ? std::string_view(n.get_ref<const std::string&>()) : std::string_view();
    };
    auto& list = entries.get_ref<Json::array_t&>();
    // Gives an order that does not depend on how the folder is read. It compares bytes, so "Zoo"
    // comes before "apple".
    std::stable_sort(list.begin(), list.end(),
                     [&](const Json& a, const Json& b) { return name_of(a) < name_of(b); });
    return CommandResult::with_content(std::move(entries));
}

Result<CommandResult> get_template_content(const Json& params) {
    QM_TRY(fs::path root, resource::get_template_dir_using());
    QM_TRY(auto names, read_names(params, {"scope", "category", "template", "content_file"}, "load_template"));
    fs::path file = root / names[0] / names[1] / names[2] / names[3];

    std::error_code ec;
    if (!fs::exists(file, ec)) {
        LOG_ERROR(kTarget, "Template content file not found: {}", debug_quote(file));
        return fail("Template content file not found");
    }
    auto text = read_whole_file(file, kTemplateFile);
    // Content must be valid UTF-8 to be carried as a JSON string. Turning bad text into a failure
    // lets it share the branch below with read errors.
    if (text && !is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
    if (!text) {
        LOG_ERROR(kTarget, "read content file error: {}", debug_quote(text.error()));
        return fail("read content file error");
    }
    return CommandResult::with_content(std::move(*text));
}

void register_commands(command_router::HandlerTable& table) {
    table["template.list_templates"] = list_templates;
    table["template.get_template_content"] = get_template_content;
}

}  // namespace qm::template_cmd
