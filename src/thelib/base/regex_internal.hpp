// What the files of the regular-expression facility share: the translation
// of a pattern into the one PCRE2 is given (regex_dialect.cpp), the written-out
// property classes under (?i) (regex_caseless.cpp) and PCRE2's compiler with
// the dialect's options (regex.cpp).
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::regex::detail {

// Reads the pattern's syntax, refuses what is outside the dialect and answers
// the pattern PCRE2 is given.
Result<std::string> translate(std::string_view pattern);

// The members of a property escape ("\p{Lu}", "\pL", "\P{Greek}") with all
// their cases, as the contents of a bracket class; nothing when PCRE2 does
// not know the property (it then reports the pattern's fault itself).
std::optional<std::string> caseless_property(std::string_view escape);

// Compiles with the dialect's options (UTF, Unicode properties, "$" at the
// very end, invalid UTF never matched, no "\C"); fails with PCRE2's message
// and the offset.
Result<pcre2_code*> compile_pcre(std::string_view pattern);
std::string pcre_error_text(int code);

}  // namespace qm::regex::detail
