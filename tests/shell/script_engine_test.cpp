#include "shell/script_engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support.hpp"

TEST(ScriptEngine, LongerOptimizingWarmUpUnlessTheUserChoseOne) {
    constexpr const char* kVariable = "JSC_thresholdForOptimizeAfterWarmUp";
    struct Case {
        std::optional<std::string> before;
        std::string after;
        bool set_here;
    } cases[] = {
        {std::nullopt, "5000", true},
        {"100", "100", false},
    };
    for (const auto& c : cases) {
        qmtest::ScopedEnv env(kVariable, c.before);
        EXPECT_EQ(qm::shell::tune_script_engine(), c.set_here);
        const char* now = std::getenv(kVariable);
        EXPECT_EQ(now ? std::string(now) : "(unset)", c.after);
    }
}
