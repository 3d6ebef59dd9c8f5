/*
 * Checks that open_first yields the first library that loads, or one error text when the list is
 * empty or every path fails.
 */
#include <gtest/gtest.h>

#include "thelib/process/dynamic_library.hpp"

namespace qm::dynlib {
namespace {

TEST(OpenFirst, TakesTheFirstPathThatOpensAndNamesEveryFailure) {
    auto none = open_first({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no path to try");

    auto missing = open_first({"/nonexistent/a.so", "/nonexistent/b.so"});
    ASSERT_FALSE(missing);
    // Only fragments are matched, since the loader words the reasons itself.
    EXPECT_NE(missing.error().find("/nonexistent/a.so"), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("; "), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("/nonexistent/b.so"), std::string::npos) << missing.error();

    // A file that is not a library is passed over like a missing one.
    auto opened = open_first({"/nonexistent/a.so", "/etc/hostname", "libm.so.6"});
    ASSERT_TRUE(opened) << opened.error();
    // A bare name without a slash is searched for by the loader, yet path keeps it as given.
    EXPECT_EQ(opened->path, "libm.so.6");
    EXPECT_NE(opened->handle, nullptr);
}

}  // namespace
}  // namespace qm::dynlib
