/*
 * Removes files selected by name and path patterns and reports how many were removed. A request
 * goes through three steps: choosing one source of paths, compiling both pattern lists, and only
 * then clearing. That order matters, because a bad path or pattern has to stop the request before
 * the first file is gone.
 */
#include "commands/files_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/fs/file_clear.hpp"

namespace qm::files_cmd {

namespace {

// The listed paths: a non-empty `input_paths`, else a non-empty `paths`,
// else `input_dir`, else `input_file`. Elements that are not texts, and
// empty texts, are dropped afterwards.
Result<std::vector<std::string>> listed_paths(const Json& params) {
    // One source is used and sources are not merged: with `input_paths` as [] and `paths` as
    // ["/a"], only "/a" is listed. `key` follows the choice so that an error about a NUL byte
    // names the right parameter.
    const Json* chosen = nullptr;
    const char* key = "input_paths";
    const Json* input_paths = param(params, "input_paths");
    if (input_paths && !input_paths->is_array()) return fail("input_paths must be an array");
    if (input_paths && !input_paths->empty()) chosen = input_paths;
    if (!chosen) {
        const Json* paths = param(params, "paths");
        if (paths && !paths->is_array()) return fail("paths must be an array");
        if (paths && !paths->empty()) {
            chosen = paths;
            key = "paths";
        }
    }
    Json single;
    if (!chosen) {
        key = param(params, "input_dir") ? "input_dir" : "input_file";
        const Json* one = param(params, key);
        if (!one) return fail("Missing parameter `input_paths`");
        // Wrapping the single value lets the loop below treat it as a list. `single` is declared
        // outside this block because `chosen` still points to it afterwards.
        single = Json::array({*one});
        chosen = &single;
    }
    std::vector<std::string> out;
    for (const auto& v : *chosen) {
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) continue;
        QM_CHECK(check_no_nul(v.get_ref<const std::string&>(), key));
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Compiles one list of `includes`; a list that is absent or not an array is empty.
Result<std::vector<regex::Regex>> compile_list(const Json* includes, const char* key, const char* prefix) {
    std::vector<regex::Regex> out;
    const Json* list = includes ? param(*includes, key) : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& v : *list) {
        // Stricter than for the paths: dropping an unusable pattern would silently change which
        // files are selected for removal, so it fails the request.
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) return fail(prefix + debug_render(v));
        auto re = regex::Regex::compile(v.get_ref<const std::string&>());
        if (!re) return fail(prefix + debug_render(v) + ",error:" + re.error());
        out.push_back(std::move(*re));
    }
    return out;
}

}  // namespace

Result<CommandResult> clear_files(const Json& params) {
    QM_TRY(std::vector<std::string> paths, listed_paths(params));
    const Json* includes = param(params, "includes");
    // With null, compile_list returns two empty lists, the same as for a request without
    // `includes`.
    if (includes && !includes->is_object()) includes = nullptr;
    file_clear::Patterns patterns;
    QM_TRY(patterns.names, compile_list(includes, "name_patterns", "Invalid include name patterns:"));
    QM_TRY(patterns.paths, compile_list(includes, "path_patterns", "Invalid include path patterns:"));
    QM_TRY(uint64_t removed, file_clear::clear_files(paths, patterns));
    CommandResult result = CommandResult::with_content(removed);
    result.message = std::to_string(removed);
    return result;
}

void register_commands(command_router::HandlerTable& table) { table["files.clear"] = clear_files; }

}  // namespace qm::files_cmd
