// Debug renderings of texts, paths and operating-system errors, as they
// appear in messages and log lines. Texts are never translated.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qm {

// A text in double quotes with backslash escapes (\", \\, \n, \r, \t, \u{..}).
std::string debug_quote(std::string_view text);
inline std::string debug_quote(const std::string& text) { return debug_quote(std::string_view(text)); }
inline std::string debug_quote(const char* text) { return debug_quote(std::string_view(text)); }
// The text as it is, with control characters (line breaks included) written
// as in debug_quote and invalid UTF-8 bytes as \xNN: one line that cannot
// pass for another line or steer a terminal.
std::string escape_control_chars(std::string_view text);
// A path the same way as debug_quote; bytes that are not valid UTF-8 are written as \xNN.
std::string debug_quote(const std::filesystem::path& path);

// The system's description of an error number, from the C locale.
std::string os_error_description(int errnum);
// "<description> (os error N)": how an operating-system failure reads as a message.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// Os { code: 2, kind: NotFound, message: "No such file or directory" }
std::string os_error_debug(int errnum);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace qm
