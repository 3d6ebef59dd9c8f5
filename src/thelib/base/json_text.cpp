/*
 * Reads JSON text into values and writes values as compact text, both in one recursive pass. The
 * reader gives up without a message on whatever it does not accept, so its caller has to turn to
 * another parser for the reason. The writer first walks the value to add up the length of its
 * text, reserves that much and then walks it again to write; the two walks must treat each kind of
 * value alike, or the reserved size no longer fits. Both directions skip ordinary string bytes
 * eight at a time with the same test.
 */
#include "thelib/base/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "thelib/base/large_block.hpp"
#include "thelib/base/utf8.hpp"

namespace qm::json_text {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when some byte of v is zero: subtracting 1 from a zero byte sets its high bit, and ~v
// drops bytes that had that bit already. A borrow can also flag a byte above a real zero, so the
// result answers whether there is one, not where.
constexpr uint64_t has_zero_byte(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Whether none of eight string bytes needs a look of its own: all printable
// ASCII, none a quote or a backslash.
bool plain8(const char* p) {
    // memcpy reads the eight bytes at any alignment; the caller must have made sure that eight are
    // left.
    uint64_t x;
    std::memcpy(&x, p, 8);
    // Flags bytes below 0x20, which borrow when 0x20 is taken from them. As above, a false flag
    // needs a real one in a lower byte, so the yes or no is exact. XOR with a repeated quote or
    // backslash turns a matching byte into zero for has_zero_byte.
    const uint64_t control = (x - kOnes * 0x20) & ~x & kHighs;
    return !((x & kHighs) | control | has_zero_byte(x ^ (kOnes * '"')) | has_zero_byte(x ^ (kOnes * '\\')));
}

// A recursive-descent reader over a borrowed text, which must outlive it. Each read function
// starts at p_, moves it past what it took and returns false at the first problem. After a false,
// p_ and the output may be left half-way, so the failure has to be passed up until document()
// drops the whole value.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Json> document() {
        // A UTF-8 byte order mark before the value is skipped, as nlohmann does.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        Json value;
        if (!read_value(value, 0)) return std::nullopt;
        skip_blanks();
        // Anything but blanks after the value makes the text invalid, as in "1 2".
        if (p_ != end_) return std::nullopt;
        return value;
    }

private:
    void skip_blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(std::string_view word) {
        // The length is compared first, so that memcmp does not read past the end of the text.
        if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
        p_ += word.size();
        return true;
    }

    bool read_value(Json& out, size_t depth) {
        skip_blanks();
        if (p_ == end_) return false;
        switch (*p_) {
            // Depth counts the containers around and including the new one: the outermost array
            // has depth 1, and at 257 the read functions refuse. check_json_depth draws the line
            // at the same place.
            case '{': return read_object(out, depth + 1);
            case '[': return read_array(out, depth + 1);
            case '"': {
                std::string s;
                if (!read_string(s)) return false;
                out = std::move(s);
                return true;
            }
            // The value is set before the word is checked; on a misspelt word the false return
            // discards it.
            case 't': out = true; return literal("true");
            case 'f': out = false; return literal("false");
            case 'n': out = nullptr; return literal("null");
            default: return read_number(out);
        }
    }

    bool read_array(Json& out, size_t depth) {
        if (depth > kMaxJsonDepth) return false;
        ++p_;
        out = Json::array();
        // Elements are built in place inside the vector. The reference from items.back() stays
        // valid during the nested read, because that read grows only containers further in.
        auto& items = out.get_ref<Json::array_t&>();
        skip_blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            items.emplace_back();
            // After a comma a value must follow: in "[1,]" the closing bracket reaches
            // read_number, which refuses it.
            if (!read_value(items.back(), depth)) return false;
            skip_blanks();
            if (p_ == end_) return false;
            if (*p_++ == ']') return true;
            // p_ has already moved past the character, so p_[-1] is the one just tested against
            // the closing bracket.
            if (p_[-1] != ',') return false;
        }
    }

    bool read_object(Json& out, size_t depth) {
        if (depth > kMaxJsonDepth) return false;
        ++p_;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        skip_blanks();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            skip_blanks();
            std::string key;
            // A quote is demanded here on every round, so an object with a comma before its
            // closing brace is refused.
            if (p_ == end_ || *p_ != '"' || !read_string(key)) return false;
            skip_blanks();
            if (p_ == end_ || *p_++ != ':') return false;
            Json value;
            if (!read_value(value, depth)) return false;
            members.insert_or_assign(std::move(key), std::move(value));  // the last of equal keys stays
            skip_blanks();
            if (p_ == end_) return false;
            if (*p_++ == '}') return true;
            if (p_[-1] != ',') return false;
        }
    }

    // p_ at the opening quote. The first pass finds the closing quote and
    // checks every byte but the escapes; the text is then copied once.
    bool read_string(std::string& out) {
        // p_ stays at the start of the contents while p scans ahead; it moves past the closing
        // quote once that is found.
        const char* const start = ++p_;
        const char* p = start;
        bool escaped = false;
        for (;;) {
            while (end_ - p >= 8 && plain8(p)) p += 8;
            if (p == end_) return false;
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') break;
            if (c == '\\') {
                escaped = true;
                if (end_ - p < 2) return false;
                // Skips the backslash with the character after it, so that an escaped quote does
                // not end the string. Whether the pair is a valid escape is checked in unescape.
                p += 2;
            } else if (c < 0x20) {
                return false;
            } else if (c >= 0x80) {
                const size_t n = utf8::sequence_length(reinterpret_cast<const unsigned char*>(p),
                                                       reinterpret_cast<const unsigned char*>(end_));
                if (n == 0) return false;
                // A length of 0 stands for an invalid sequence; otherwise the whole character is
                // stepped over at once.
                p += n;
            } else {
                ++p;
            }
        }
        p_ = p + 1;
        if (!escaped) {
            reserve_large(out, size_t(p - start));
            // Without escapes the contents are already the final text and need no decoding.
            out.assign(start, p);
            return true;
        }
        reserve_large(out, size_t(p - start));  // escapes only shorten the text
        return unescape(std::string_view(start, size_t(p - start)), out);
    }

    // The value of four hex digits at i in either case, or -1 when fewer than four characters are
    // left or one is no hex digit. "00e9" gives 233.
    static int hex4(std::string_view s, size_t i) {
        if (i + 4 > s.size()) return -1;
        int v = 0;
        for (size_t k = i; k < i + 4; ++k) {
            const char c = s[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    static bool unescape(std::string_view s, std::string& out) {
        size_t i = 0;
        while (i < s.size()) {
            const size_t slash = s.find('\\', i);
            if (slash == std::string_view::npos) {
                out.append(s.substr(i));
                return true;
            }
            out.append(s.substr(i, slash - i));
            // A character does follow the backslash: the scan in read_string stepped over both
            // before it reached the closing quote.
            const char e = s[slash + 1];
            i = slash + 2;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    int cp = hex4(s, i);
                    // A low surrogate may not come first; it is accepted only as the second half
                    // of a pair below.
                    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
                    i += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // A high surrogate needs its low half, written as an escape too.
                        if (s.substr(i, 2) != "\\u") return false;
                        const int low = hex4(s, i + 2);
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        // Passes the second escape whole: backslash, u and four digits.
                        i += 6;
                    }
                    utf8::append(out, uint32_t(cp));
                    break;
                }
                default: return false;
            }
        }
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool read_number(Json& out) {
        // start is kept because from_chars converts the full span, sign included, once the grammar
        // has been checked.
        const char* const start = p_;
        const char* p = p_;
        const bool negative = p < end_ && *p == '-';
        if (negative) ++p;
        if (p == end_ || !is_digit(*p)) return false;
        if (*p == '0') {
            // Nothing more is taken after a leading zero. In "01" the number ends at the 0, and
            // the caller then fails on the 1.
            ++p;
        } else {
            while (p < end_ && is_digit(*p)) ++p;
        }
        bool integer = true;
        if (p < end_ && *p == '.') {
            integer = false;
            ++p;
            if (p == end_ || !is_digit(*p)) return false;
            while (p < end_ && is_digit(*p)) ++p;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            if (p == end_ || !is_digit(*p)) return false;
            while (p < end_ && is_digit(*p)) ++p;
        }
        p_ = p;
        // As nlohmann does: an integer that fits 64 bits stays one (unsigned
        // unless negative); every other number is a double.
        if (integer && negative) {
            int64_t v;
            // An integer out of range falls through to the double below: 18446744073709551615
            // stays an unsigned integer, while 18446744073709551616 becomes a double.
            if (auto r = std::from_chars(start, p, v); r.ec == std::errc() && r.ptr == p) {
                out = v;
                return true;
            }
        } else if (integer) {
            uint64_t v;
            if (auto r = std::from_chars(start, p, v); r.ec == std::errc() && r.ptr == p) {
                out = v;
                return true;
            }
        }
        double d;
        auto r = std::from_chars(start, p, d);
        // Overflow such as 1e400 and subnormal results such as 5e-324 are declined here, which
        // leaves the decision to nlohmann in parse_json.
        if (r.ec != std::errc() || r.ptr != p || !std::isfinite(d) || (d != 0 && !std::isnormal(d))) return false;
        out = d;
        return true;
    }

    const char* p_;
    const char* const end_;
};

// No indent, non-ASCII left as it is, invalid UTF-8 replaced instead of thrown.
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Appends s as a quoted JSON string. Bytes that need no escape are gathered into runs and appended
// together; run marks the first byte not yet written.
void write_string(std::string_view s, std::string& out) {
    const size_t mark = out.size();
    out += '"';
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* run = p;
    while (p < end) {
        while (end - p >= 8 && plain8(p)) p += 8;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const size_t n = utf8::sequence_length(reinterpret_cast<const unsigned char*>(p),
                                                   reinterpret_cast<const unsigned char*>(end));
            if (n == 0) {
                // Invalid UTF-8: nlohmann's replacement rules, for this string alone.
                out.resize(mark);
                // Cutting back to mark removes the opening quote and whatever was written since,
                // because the dump brings its own quotes and writes the string from its beginning.
                out += dump_compact(Json(std::string(s)));
                return;
            }
            p += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        // The pending run has to go out before the escape to keep the order; after the escape, run
        // restarts behind the escaped character.
        out.append(run, p);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        run = ++p;
    }
    out.append(run, p);
    out += '"';
}

// The length of a string's compact text (exact for valid UTF-8), so the
// text can be written into a buffer of its final size.
size_t string_size(std::string_view s) {
    size_t size = s.size() + 2;
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        while (end - p >= 8 && plain8(p)) p += 8;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') size += 1;
        else if (c < 0x20) size += 5;
    }
    return size;
}

// Walks the layout built by TextList::push_back, a 4-byte length in the machine's byte order and
// then the text. The views point into the block and hold only as long as it does. An empty text is
// visited too.
template <class Visit>
void for_each_text(const Json::binary_t& block, Visit visit) {
    for (size_t at = 0; at + sizeof(uint32_t) <= block.size();) {
        uint32_t length;
        // Copied out because a length may start at any offset, not just a multiple of four.
        std::memcpy(&length, block.data() + at, sizeof length);
        at += sizeof length;
        visit(std::string_view(reinterpret_cast<const char*>(block.data() + at), length));
        at += length;
    }
}

bool is_text_list(const Json::binary_t& block) { return block.has_subtype() && block.subtype() == kTextListSubtype; }

// The number of bytes to reserve for write_value's output. One comma is counted per element, so a
// non-empty array or object comes out at least one byte too large.
size_t compact_size(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return string_size(value.get_ref<const std::string&>());
        case Json::value_t::binary: {
            const auto& block = value.get_binary();
            // Three digits and a comma at most per byte: [137,80] takes 8 characters, and 10 are
            // counted.
            if (!is_text_list(block)) return 2 + 4 * block.size();
            size_t size = 2;
            for_each_text(block, [&](std::string_view text) { size += string_size(text) + 1; });
            return size;
        }
        case Json::value_t::array: {
            size_t size = 2;
            for (const auto& item : value.get_ref<const Json::array_t&>()) size += compact_size(item) + 1;
            return size;
        }
        case Json::value_t::object: {
            size_t size = 2;
            for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
                size += string_size(key) + 1 + compact_size(item) + 1;
            }
            return size;
        }
        // Enough for the longest double, such as -1.7976931348623157e+308 with 24 characters, and
        // for 64-bit integers with at most 20.
        default: return 24;  // a number, a boolean or null
    }
}

void write_bytes(const Json::binary_t& bytes, std::string& out) {
    out += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        const unsigned b = bytes[i];
        if (b >= 100) out += char('0' + b / 100);
        // The % 10 keeps a zero in the middle: 105 gives 1, then 10 % 10 = 0, then 5.
        if (b >= 10) out += char('0' + b / 10 % 10);
        out += char('0' + b % 10);
    }
    out += ']';
}

void write_texts(const Json::binary_t& block, std::string& out) {
    out += '[';
    bool first = true;
    for_each_text(block, [&](std::string_view text) {
        if (!first) out += ',';
        first = false;
        write_string(text, out);
    });
    out += ']';
}

template <class Integer>
void write_integer(Integer v, std::string& out) {
    // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code needs no look.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_value(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::string: return write_string(value.get_ref<const std::string&>(), out);
        // Binary values are handled here because nlohmann's dump would write them as an object
        // with their bytes and subtype, not as an array.
        case Json::value_t::binary: {
            const auto& block = value.get_binary();
            if (is_text_list(block)) return write_texts(block, out);
            return write_bytes(block, out);
        }
        case Json::value_t::number_integer: return write_integer(value.get<int64_t>(), out);
        case Json::value_t::number_unsigned: return write_integer(value.get<uint64_t>(), out);
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                write_value(item, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                write_string(key, out);
                out += ':';
                write_value(item, out);
            }
            out += '}';
            return;
        }
        default: out += dump_compact(value);  // null, booleans, floating-point numbers
    }
}

}  // namespace

std::optional<Json> read(std::string_view text) { return Reader(text).document(); }

void write_compact(const Json& value, std::string& out) {
    // Written into a buffer of its final size: a large answer is neither
    // copied as it grows nor touched twice.
    reserve_large(out, out.size() + compact_size(value));
    // Appends behind what out already holds, which is why the reservation counts out.size() too.
    write_value(value, out);
}

}  // namespace qm::json_text
