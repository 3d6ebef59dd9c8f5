#include <gtest/gtest.h>

#include <string>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/unicode.hpp"

namespace {

// Full case mapping of the root locale: lengths may change, context counts
// (a final sigma), and invalid bytes are replaced before mapping.
TEST(UnicodeCase, LowerAndUpperMapTheWholeText) {
    struct Case {
        std::string text, lower, upper;
    } cases[] = {
        {"MiXeD 1.PNG", "mixed 1.png", "MIXED 1.PNG"},
        {"", "", ""},
        {"Stra\u00dfe", "stra\u00dfe", "STRASSE"},
        {"\u00c0\u00e9\u00ce", "\u00e0\u00e9\u00ee", "\u00c0\u00c9\u00ce"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"},
        {"\u0130", "i\u0307", "\u0130"},
        {"\xff" "a", "\ufffd" "a", "\ufffd" "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::unicode::to_lower(c.text), c.lower) << qm::debug_quote(c.text);
        EXPECT_EQ(qm::unicode::to_upper(c.text), c.upper) << qm::debug_quote(c.text);
    }
}

}  // namespace
