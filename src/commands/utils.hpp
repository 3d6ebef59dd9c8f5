// The shared parameter readers of the router commands.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm {

// A path, program name, argument, URL or command name handed to the system
// ends at its first NUL character, so such a text would name something else
// than what the caller wrote ("keep.json\0.old" is "keep.json"). Every text
// of that kind is refused here: "`what` holds a NUL character: " and the
// text's debug form.
Status check_no_nul(std::string_view text, std::string_view what);

// The first present, non-null value among the keys must be a non-empty text
// without NUL characters.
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
// (null included) with "`key` must be a string". Any text, NUL characters
// included; the answer refers to the text inside params, never a copy.
Result<const std::string*> required_string_param(const Json& params, const char* key);
// The same for a text that names something to the system (a path, a URL, a
// version in a file name): NUL characters are refused as in check_no_nul.
Result<std::string> required_name_param(const Json& params, const char* key);


}  // namespace qm
