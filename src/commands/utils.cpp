/*
 * Reads and checks command parameters for the handlers, and offers a few steps they share, such as
 * creating an output's parent folder and requiring an installed tool. The readers build on param,
 * which separates an absent key from a present one; the stricter ones add type, emptiness and NUL
 * checks and report a failure through Result or Status. Some return pointers into the parameters
 * rather than copies, so the JSON object must outlive them.
 */
#include "commands/utils.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "functions/tool/availability.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm {

namespace fs = std::filesystem;

// Gives null for an absent key or when params is not an object. A key holding JSON null still
// yields a pointer, so callers must test the type.
const Json* param(const Json& params, const char* key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

// C interfaces end a string at the first NUL, so a path such as "a\0b" would reach the system as
// "a", a different name from the one given.
Status check_no_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') == std::string_view::npos) return {};
    return fail(fmt::format("`{}` holds a NUL character: {}", what, debug_quote(text)));
}

// The pointer leads into params and is valid as long as that value is. An empty string passes.
Result<const std::string*> required_string_param(const Json& params, const char* key) {
    const Json* v = param(params, key);
    if (!v) return fail(fmt::format("`{}` is required", key));
    if (!v->is_string()) return fail(fmt::format("`{}` must be a string", key));
    return &v->get_ref<const std::string&>();
}

Result<std::string> required_name_param(const Json& params, const char* key) {
    QM_TRY(const std::string* text, required_string_param(params, key));
    QM_CHECK(check_no_nul(*text, key));
    return *text;
}

// The first key that is present and not null decides. If it holds an empty text or another type
// the call fails, and later keys are not tried. When none is present, the message names the first
// key.
Result<std::string> get_string_val_from_params(const std::vector<std::string>& keys, const Json& params) {
    for (const auto& key : keys) {
        const Json* v = param(params, key.c_str());
        if (!v || v->is_null()) continue;
        if (!v->is_string()) return fail("Invalid parameter: " + key);
        const auto& s = v->get_ref<const std::string&>();
        if (s.empty()) return fail("Missing value for parameter: " + key);
        QM_CHECK(check_no_nul(s, key));
        return s;
    }
    return fail("Missing parameter: " + (keys.empty() ? std::string() : keys.front()));
}

// An absent key succeeds with a null pointer, which callers must test; a present JSON null is
// refused as not being an array.
Result<const Json*> optional_array_param(const Json& params, const char* key, std::string_view not_array) {
    const Json* v = param(params, key);
    if (v && !v->is_array()) return fail(std::string(not_array));
    return v;
}

// For ["a", 5, ""] the rule Refuse fails at 5, AsEmpty gives "a", "", "" and so keeps positions
// aligned with the list, and Skip gives "a" alone.
Result<std::vector<std::string>> path_list_texts(const Json& list, const char* key, NonTextPath rule) {
    std::vector<std::string> texts;
    for (const auto& el : list) {
        if (!el.is_string()) {
            if (rule == NonTextPath::Refuse) return fail("path must be a string: " + debug_render(el));
            if (rule == NonTextPath::AsEmpty) texts.emplace_back();
            continue;
        }
        const auto& text = el.get_ref<const std::string&>();
        if (text.empty() && rule == NonTextPath::Skip) continue;
        QM_CHECK(check_no_nul(text, key));
        texts.push_back(text);
    }
    return texts;
}

Result<std::vector<std::string>> path_list_param(const Json& params, const char* key, const ListTexts& texts,
                                                 NonTextPath rule) {
    QM_TRY(const Json* list, optional_array_param(params, key, texts.not_array));
    if (!list) return fail(std::string(texts.missing));
    return path_list_texts(*list, key, rule);
}

// Presence alone picks the key: a null under `key` is an error and does not fall back to
// `alternative`. With neither key the result is an empty optional, not a failure.
Result<std::optional<std::string>> first_present_text(const Json& params, const char* key, const char* alternative) {
    const char* used = param(params, key) ? key : param(params, alternative) ? alternative : nullptr;
    if (!used) return std::optional<std::string>();
    const Json* v = param(params, used);
    if (!v->is_string()) return fail(std::string(used) + " must be a string");
    QM_CHECK(check_no_nul(v->get_ref<const std::string&>(), used));
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> optional_bool(const Json& params, const char* key) {
    const Json* v = param(params, key);
    if (!v) return false;
    if (!v->is_boolean()) return fail(std::string(key) + " must be a boolean");
    return v->get<bool>();
}

// Unlike optional_bool, a value of another type counts as false here instead of failing.
bool flag_is_true(const Json& params, const char* key) {
    const Json* v = param(params, key);
    return v && v->is_boolean() && v->get<bool>();
}

Status ensure_parent_dir(const std::string& output) {
    fs::path parent = fs::path(output).parent_path();
    // A bare file name has no parent part and lies in the current folder, so there is nothing to
    // create.
    if (parent.empty()) return {};
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

std::optional<uint64_t> non_negative_integer(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

// An absent, negative, fractional or non-numeric value gives 0. Larger numbers wrap: 4294967297
// becomes 1.
uint32_t size_param(const Json& params, const char* key) {
    const Json* v = param(params, key);
    return v ? static_cast<uint32_t>(non_negative_integer(*v).value_or(0)) : 0;  // low 32 bits
}

std::string FileConversionParams::debug_string() const {
    return fmt::format(
        "FileConversionParams {{ input_file: {}, is_bulk: {}, output_file: {}, output_dir: {}, src_ext: {}, "
        "target_ext: {}, actual_output_file: {} }}",
        debug_quote(input_file), is_bulk, debug_quote(output_file), debug_quote(output_dir), debug_quote(src_ext),
        debug_quote(target_ext), debug_quote(actual_output_file));
}

// The input is read before the output, so its error is reported first when both are missing.
// Extensions are lower-cased for comparison while the paths keep their case. actual_output_file
// starts equal to output_file, and the remaining fields keep their defaults.
Result<FileConversionParams> parse_file_conversion_params(const Json& params) {
    FileConversionParams p;
    QM_TRY(p.input_file, get_string_val_from_params({"input_file", "input_path"}, params));
    p.src_ext = unicode::to_lower(file_path::split_file_path(p.input_file).ext);
    QM_TRY(p.output_file, get_string_val_from_params({"output_file", "output_path"}, params));
    p.target_ext = unicode::to_lower(file_path::split_file_path(p.output_file).ext);
    p.actual_output_file = p.output_file;
    LOG_DEBUG("project::commands::utils", "Parsed FileConversionParams: {}", p.debug_string());
    return p;
}

// The path is looked up after the availability check has passed. If the check itself fails, its
// error is returned without the log line. log_short shortens the logged text; the caller gets the
// full refusal either way.
Result<std::string> require_tool(const std::string& id, const ToolCheck& check) {
    QM_TRY(bool available, functions::check_tool_available(id, check.search));
    if (!available) {
        std::string refusal = fmt::format("Tool `{}` not available, please install it first.", id);
        LOG_ERROR(check.log_target, "{}", check.log_short ? fmt::format("Tool `{}` not available.", id) : refusal);
        return fail(std::move(refusal));
    }
    return functions::get_bin_path(id);
}

}  // namespace qm
