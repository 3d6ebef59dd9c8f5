/*
 * Checks that tune_script_engine fills in unset environment variables, keeps those the user set,
 * and returns how many it changed.
 */
#include "shell/script_engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support.hpp"

TEST(ScriptEngine, EachSettingUnlessTheUserChoseOne) {
    const qm::shell::EngineSetting settings[] = {{"QM_TEST_ENGINE_A", "5000"}, {"QM_TEST_ENGINE_B", "2"}};
    qmtest::ScopedEnv a("QM_TEST_ENGINE_A", std::nullopt);
    qmtest::ScopedEnv b("QM_TEST_ENGINE_B", std::string("8"));  // the user's value
    // Only the first is unset, so the count is 1, not 2.
    EXPECT_EQ(qm::shell::tune_script_engine(settings), 1);
    EXPECT_STREQ(std::getenv("QM_TEST_ENGINE_A"), "5000");
    EXPECT_STREQ(std::getenv("QM_TEST_ENGINE_B"), "8");
}
