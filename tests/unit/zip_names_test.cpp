// Entry names of ZIP archives: the path each one gets below the output folder,
// and code page 437 names.
#include <gtest/gtest.h>

#include "thelib/archive/compress.hpp"
#include "thelib/archive/zip_reader.hpp"
#include "thelib/base/debug_text.hpp"

namespace {

TEST(ZipEntryPath, OnlyOrdinaryComponentsSurvive) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view name, path;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},       {"a\\b\\c.txt", "a/b/c.txt"}, {"/abs/x", "abs/x"},
        {"../../etc/x", "etc/x"},     {"a/../b", "a/b"},           {"./d/", "d"},
        {"a/./b//c", "a/b/c"},        {"x\0/../y"sv, "x"},          {"..", ""},
        {"../", ""},                  {"", ""},                     {"...", "..."},
        {"..\\..\\win.ini", "win.ini"}, {"\xff/x", "\xff/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::compress::safe_relative_path(c.name), c.path) << qm::debug_quote(c.name);
}

TEST(ZipEntryName, CodePage437) {
    // ASCII stays; the upper half maps to its own characters.
    EXPECT_EQ(qm::zip::cp437_to_utf8("a/B.txt"), "a/B.txt");
    EXPECT_EQ(qm::zip::cp437_to_utf8("\x80\x9e\xb0\xe1\xff"), "\u00c7\u20a7\u2591\u00df\u00a0");
}

}  // namespace
