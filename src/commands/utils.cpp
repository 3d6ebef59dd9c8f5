#include "commands/utils.hpp"

#include <fmt/format.h>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm {

const Json* param(const Json& params, const char* key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

Status check_no_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') == std::string_view::npos) return {};
    return fail(fmt::format("`{}` holds a NUL character: {}", what, debug_quote(text)));
}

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

std::string FileConversionParams::debug_string() const {
    return fmt::format(
        "FileConversionParams {{ input_file: {}, is_bulk: {}, output_file: {}, output_dir: {}, src_ext: {}, "
        "target_ext: {}, actual_output_file: {} }}",
        debug_quote(input_file), is_bulk, debug_quote(output_file), debug_quote(output_dir), debug_quote(src_ext),
        debug_quote(target_ext), debug_quote(actual_output_file));
}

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

}  // namespace qm
