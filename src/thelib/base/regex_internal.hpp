// What the files of the regular-expression facility share: the translation
// of a pattern into the one PCRE2 is given (regex_dialect.cpp), the property
// classes closed over case under (?i) (regex_caseless.cpp) and PCRE2's
// compiler with the dialect's options (regex.cpp).
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::regex::detail {

// The Unicode word characters, as the contents of a bracket class.
inline constexpr std::string_view kWordSet = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";

// Reads the pattern's syntax, refuses what is outside the dialect and answers
// the pattern PCRE2 is given.
Result<std::string> translate(std::string_view pattern);

// A property's members with all their cases, to be read without caseless
// matching.
struct ClosedClass {
    std::string contents;              // as the contents of a bracket class
    uint32_t member;                   // one code point it holds
    std::optional<uint32_t> outsider;  // one it does not hold, unless it holds all
};

// Every Unicode scalar value in order, as UTF-8 (some 4.3 MB), made on first
// use: what the members of a property are found in.
class AllScalars {
public:
    std::string_view text();

private:
    std::string text_;
};

// The members of a property escape in its positive form ("\p{Lu}", "\pL";
// "\P{Greek}" and "\p{^Greek}" as "\p{Greek}") with all their cases, found
// once per spelling. Nothing when no other case adds a member (PCRE2, which
// ignores (?i) for a property, then reads the escape as it is); PCRE2's error
// when it does not know the property.
Result<std::shared_ptr<const ClosedClass>> caseless_property(const std::string& positive, AllScalars& scalars);

// Every character that is not a word character, as the contents of a
// bracket class (some 3 KB), found once from PCRE2's own tables.
Result<std::string_view> not_word_contents(AllScalars& scalars);

// Compiles with the dialect's options (UTF, Unicode properties, "$" at the
// very end, invalid UTF never matched, no "\C"); fails with PCRE2's message
// and, unless told otherwise, the offset.
Result<pcre2_code*> compile_pcre(std::string_view pattern, bool with_offset = true);
std::string pcre_error_text(int code);

}  // namespace qm::regex::detail
