/*
 * Turns one tool's JSON config into a ToolFunction, or into the text of why it is refused, and
 * writes the record back as JSON. create checks the type first, then the common entry, the binary
 * path for this platform and the version arguments, and fills the record only once all have
 * passed.
 */
#include "functions/tool/structures.hpp"

#include "app/resource.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/fs/file_path.hpp"
#include "thelib/process/sys.hpp"

namespace qm::functions {

// Since ".." is dropped and not followed, "models/../a.bin" becomes models/a.bin inside the data
// folder, not a.bin.
Result<std::string> resolve_in_app_data(const std::string& text) {
    QM_TRY(std::filesystem::path path, resource::get_app_data_dir());
    for (std::string_view part : file_path::path_parts(text)) {
        // An empty part (leading, doubled or trailing "/") adds no level; a
        // trailing one leaves a trailing separator. "." and ".." are dropped.
        if (part != "." && part != "..") path /= part;
    }
    return utf8_lossy(path.native());
}

namespace {

Result<std::string> configured_bin_path(const Json& config) {
    const Json* bin = member(config, "bin");
    const Json* path = bin ? member(*bin, "path") : nullptr;
    if (!path || path->is_null()) return fail("Not found `bin.path` key in config data");
    const Json* entry = member(*path, sys::get_platform().c_str());
    // "*" covers platforms without a key of their own; a null entry counts as no path and refuses
    // the tool.
    if (!entry) entry = member(*path, "*");
    if (!entry || entry->is_null()) return fail("Not found bin path for current platform");
    if (!entry->is_string()) return std::string();
    const std::string& text = entry->get_ref<const std::string&>();
    if (text.find('/') == std::string::npos) return text;
    return resolve_in_app_data(text);
}

}  // namespace

Result<ToolFunction> ToolFunction::create(const std::string& id, const Json& config, const std::string& worker_file,
                                          const std::string& worker_utils_file) {
    std::string type = text_member(config, "type");
    if (type != "tool.exe" && type != "tool.model") return fail("Ignore the function, unknown type: " + type);
    QM_TRY(FunctionEntry entry, FunctionEntry::create(id, std::move(type), config, worker_file, worker_utils_file));
    QM_TRY(std::string bin_path, configured_bin_path(config));

    static const Json kNull = nullptr;
    const Json* bin_member = member(config, "bin");
    const Json& bin = bin_member ? *bin_member : kNull;
    std::vector<std::string> args;
    if (const Json* list = member(bin, "version_arguments"); list && list->is_array()) {
        // A non-string becomes an empty argument, which keeps the positions: [1, "-v"] gives ""
        // and "-v". Such a list is not empty for the check below.
        for (const Json& a : *list) args.push_back(a.is_string() ? a.get<std::string>() : std::string());
    }
    // func_type is read from entry because `type` has been moved from; a tool.model may come
    // without arguments.
    if (entry.func_type == "tool.exe" && args.empty())
        return fail("Missing `version_arguments` in config data for tool.exe");

    RequiredVersion required;
    if (const Json* r = member(bin, "required_version")) required = {text_member(*r, "min"), text_member(*r, "max")};
    const Json* installation = member(bin, "installation");

    ToolFunction tool;
    // Assigns only the inherited part; both availability flags keep their default of false until a
    // test passes.
    static_cast<FunctionEntry&>(tool) = std::move(entry);
    tool.bin_path = std::move(bin_path);
    tool.bin_version_args = std::move(args);
    tool.required_bin_version = std::move(required);
    tool.installation = installation ? *installation : Json(nullptr);
    return tool;
}

Json ToolFunction::to_json() const {
    Json out = FunctionEntry::to_json();
    out["bin_path"] = bin_path;
    out["bin_version_args"] = bin_version_args;
    out["required_bin_version"] = Json{{"min", required_bin_version.min}, {"max", required_bin_version.max}};
    out["installation"] = installation;
    // Only the flag for the user's PATH is written; the one for the system folders is left out.
    out["available"] = available;
    out["version"] = version;
    return out;
}

}  // namespace qm::functions
