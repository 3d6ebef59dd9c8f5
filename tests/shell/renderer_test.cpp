/*
 * Checks that choose_renderer sets the variable to 1 when the given folder has no render node,
 * including when the folder does not exist, and leaves any value already present alone. Each case
 * pairs a temporary folder with a starting value, then compares the environment and the returned
 * flag.
 */
#include "shell/renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_support.hpp"

namespace fs = std::filesystem;

constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

TEST(Renderer, DmabufTurnedOffOnlyWithoutARenderNode) {
    qmtest::TempDir tmp;
    fs::create_directory(tmp / "no-gpu");
    std::ofstream(tmp / "no-gpu" / "card0");  // a display card without a render node
    fs::create_directory(tmp / "gpu");
    std::ofstream(tmp / "gpu" / "card0");
    std::ofstream(tmp / "gpu" / "renderD128");
    struct Case {
        const char* name;
        fs::path dir;
        const char* before;  // the variable before, or nullptr when unset
        const char* after;
    } cases[] = {
        {"no render node", tmp / "no-gpu", nullptr, "1"},
        {"no folder at all", tmp / "missing", nullptr, "1"},
        {"a render node", tmp / "gpu", nullptr, nullptr},
        {"a render node, the user's choice kept", tmp / "gpu", "1", "1"},
        {"no render node, the user's choice kept", tmp / "no-gpu", "0", "0"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a value set by one call cannot pass for the user's choice
        // in the next.
        qmtest::ScopedEnv env(kVariable, c.before ? std::optional<std::string>(c.before) : std::nullopt);
        bool set = qm::shell::choose_renderer(c.dir.string());
        const char* now = std::getenv(kVariable);
        EXPECT_EQ(now ? std::string(now) : "(unset)", c.after ? std::string(c.after) : "(unset)") << c.name;
        // True only when the call itself set the variable: a kept "0" or "1" gives false.
        EXPECT_EQ(set, !c.before && c.after) << c.name;
    }
}
