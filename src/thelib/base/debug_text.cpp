/*
 * Makes arbitrary bytes and system error numbers presentable as text. Escaping, validation and
 * lossy conversion walk their input with the same UTF-8 check, which answers a sequence's length
 * or 0, so they agree on what is malformed. The error functions build on one description lookup
 * that does not depend on the process's locale.
 */
#include "thelib/base/debug_text.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

namespace qm {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8_seq_len(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // from reading past the end.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms, where more bytes are used than the value needs: C0 80 would decode
    // to 0 in two bytes.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
    // Surrogates are refused too, so ED A0 80 (U+D800) counts as invalid.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Checks nothing itself: `n` must be the nonzero length utf8_seq_len gave for the same position.
uint32_t decode_at(std::string_view s, size_t i, size_t n) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    if (n == 1) return b(i);
    uint32_t cp = b(i) & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    return cp;
}

// Control characters (C0, DEL, C1) escaped; with `quoted`, also the quote
// and the backslash, between double quotes.
std::string escape(std::string_view text, bool bytes_as_hex, bool quoted) {
    std::string out = quoted ? "\"" : "";
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8_seq_len(text, i);
        // Only one byte is consumed on failure, so the bytes after it are judged afresh: E2 82 41
        // yields two replacements (or \xe2\x82) and then a plain "A".
        if (n == 0) {
            if (bytes_as_hex) {
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            } else {
                out += "\xEF\xBF\xBD";
            }
            ++i;
            continue;
        }
        uint32_t cp = decode_at(text, i, n);
        if (quoted && cp == '"') out += "\\\"";
        else if (quoted && cp == '\\') out += "\\\\";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\r') out += "\\r";
        else if (cp == '\t') out += "\\t";
        else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) out += fmt::format("\\u{{{:x}}}", cp);
        else out.append(text.substr(i, n));
        i += n;
    }
    if (quoted) out += "\"";
    return out;
}

// Names the kind for os_error_debug; a number without a case here becomes "Uncategorized".
const char* error_kind(int e) {
    switch (e) {
        case ENOENT: return "NotFound";
        case EACCES: case EPERM: return "PermissionDenied";
        case ECONNREFUSED: return "ConnectionRefused";
        case ECONNRESET: return "ConnectionReset";
        case ENOTCONN: return "NotConnected";
        case EADDRINUSE: return "AddrInUse";
        case EADDRNOTAVAIL: return "AddrNotAvailable";
        case EPIPE: return "BrokenPipe";
        case EEXIST: return "AlreadyExists";
        case EAGAIN: return "WouldBlock";
        case ENOTDIR: return "NotADirectory";
        case EISDIR: return "IsADirectory";
        case ENOTEMPTY: return "DirectoryNotEmpty";
        case EROFS: return "ReadOnlyFilesystem";
        case ELOOP: return "FilesystemLoop";
        case ESTALE: return "StaleNetworkFileHandle";
        case EINVAL: return "InvalidInput";
        case ETIMEDOUT: return "TimedOut";
        case ENOSPC: return "StorageFull";
        case ESPIPE: return "NotSeekable";
        case EFBIG: return "FileTooLarge";
        case EBUSY: return "ResourceBusy";
        case ETXTBSY: return "ExecutableFileBusy";
        case EDEADLK: return "Deadlock";
        case EXDEV: return "CrossesDevices";
        case EMLINK: return "TooManyLinks";
        case ENAMETOOLONG: return "InvalidFilename";
        case E2BIG: return "ArgumentListTooLong";
        case EINTR: return "Interrupted";
        case ENOSYS: return "Unsupported";
        case ENOMEM: return "OutOfMemory";
        default: return "Uncategorized";
    }
}

}  // namespace

std::string debug_quote(std::string_view text) { return escape(text, false, true); }

// Backslashes pass through unescaped, so a literal backslash followed by "n" looks the same as an
// escaped newline; the result cannot be reliably turned back.
std::string escape_control_chars(std::string_view text) { return escape(text, true, false); }

// A path may hold bytes that are not UTF-8; they stay visible as \xNN here, where the text
// overload puts U+FFFD.
std::string debug_quote(const std::filesystem::path& path) { return escape(path.native(), true, true); }

std::string os_error_description(int errnum) {
    // Created once, on first use, and kept for the life of the process. If that fails, the bare
    // number is reported instead.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c_locale) return strerror_l(errnum, c_locale);
    return fmt::format("Unknown error {}", errnum);
}

std::string os_error_text(int errnum) {
    return fmt::format("{} (os error {})", os_error_description(errnum), errnum);
}

std::string os_error_text(const std::error_code& ec) {
    // Only in these two categories is the value an errno; other categories number their errors
    // their own way, so just their message is used.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

std::string os_error_debug(int errnum) {
    // Doubled braces print as single ones: ENOENT on Linux gives Os { code: 2, kind: NotFound,
    // message: "No such file or directory" }.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", errnum, error_kind(errnum),
                       debug_quote(os_error_description(errnum)));
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_seq_len(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Just a starting size: each invalid byte grows to the three bytes of U+FFFD, while valid
    // input comes back unchanged.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_seq_len(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace qm
