// The shared parameter readers of the router commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/process/shell.hpp"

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

// A list of paths under `key` (`input_paths`, `paths`, `parts`). What becomes
// of an element that is not a text:
enum class NonTextPath {
    Skip,     // dropped, and so is the empty text
    AsEmpty,  // read as the empty text
    Refuse,   // fails with "path must be a string: " and the element's JSON form
};

// The failures of a list parameter, whose texts differ between commands.
struct ListTexts {
    std::string_view missing;    // params lacks the key
    std::string_view not_array;  // the key holds anything but an array, null included
};

// The array under `key`, or nullptr when params lacks it; any other value
// fails with `not_array`.
Result<const Json*> optional_array_param(const Json& params, const char* key, std::string_view not_array);
// The texts of `list`, the array under `key`, in order, elements that are not
// texts treated as `rule` says. Every text is checked before the answer: one
// holding a NUL fails as check_no_nul(text, key) does.
Result<std::vector<std::string>> path_list_texts(const Json& list, const char* key, NonTextPath rule);
// The two in one, for a list that must be given.
Result<std::vector<std::string>> path_list_param(const Json& params, const char* key, const ListTexts& texts,
                                                 NonTextPath rule);

// The text under the first of `key` and `alternative` that is present, or
// nothing when neither is. Present, it must be a text ("<key> must be a
// string", null included) without NUL characters (check_no_nul).
Result<std::optional<std::string>> first_present_text(const Json& params, const char* key, const char* alternative);

// Two strictnesses for a boolean parameter. optional_bool: absent is false,
// anything but true or false fails with "<key> must be a boolean".
// flag_is_true: true only for the JSON value true; anything else is false.
Result<bool> optional_bool(const Json& params, const char* key);
bool flag_is_true(const Json& params, const char* key);

// Creates the parent folder of an output path (std::filesystem's parent_path:
// "a/b/" gives "a/b") with its ancestors when nothing stands there yet;
// whatever stands there is left for the caller's own call on the output to
// meet. Unlike file_path::make_parent_dirs, a path without a parent folder
// ("x", "/") is no failure.
Status ensure_parent_dir(const std::string& output);

// A JSON integer of at least 0 (1.0 and 1e0 are numbers with a fraction or
// an exponent, not integers); nothing for any other value.
std::optional<uint64_t> non_negative_integer(const Json& v);
// A size such as the `width` or `height` of the SVG commands: a non-negative
// integer (its low 32 bits); anything else, absent, 800.0 and "800"
// included, is 0.
uint32_t size_param(const Json& params, const char* key);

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

// How require_tool looks for a tool and where it logs a missing one.
struct ToolCheck {
    const char* log_target;  // a missing tool is logged at error level under this target
    bool log_short = false;  // "Tool `<id>` not available." instead of the whole refusal (the router's line)
    shell::ProgramSearch search = shell::ProgramSearch::UserPath;
};

// The program of the catalogue's tool `id` (get_bin_path) once
// check_tool_available, searching as `check.search` says, passes; a failure of
// either is handed on. A tool that is not available fails with "Tool `<id>`
// not available, please install it first.".
Result<std::string> require_tool(const std::string& id, const ToolCheck& check);

}  // namespace qm
