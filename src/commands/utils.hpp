// The shared parameter readers of the router commands.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "thelib/json.hpp"
#include "thelib/result.hpp"

namespace qm {

// The first present, non-null value among the keys must be a non-empty text.
Result<std::string> get_string_val_from_params(const std::vector<std::string>& keys, const Json& params);

struct FileConversionParams {
    std::string input_file;
    bool is_bulk = false;
    std::string output_file;
    std::string output_dir;
    std::string src_ext;
    std::string target_ext;
    std::string actual_output_file;

    std::string debug_string() const;
};

Result<FileConversionParams> parse_file_conversion_params(const Json& params);

// The member `key` of params, or nullptr when params is not an object or lacks it.
const Json* param(const Json& params, const char* key);

// The text under `key`: absent fails with "`key` is required", any other type
// (null included) with "`key` must be a string".
Result<std::string> required_string_param(const Json& params, const char* key);

// A path reaches the system as a C string, which a NUL character would cut
// short: such a text is refused ("path holds a NUL character: " and its
// debug form).
Status refuse_nul_in_path(const std::string& path);

}  // namespace qm
