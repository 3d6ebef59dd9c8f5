// The user's PATH found in the background: programs wait for it and get it.
#include "thelib/process/user_path.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "test_support.hpp"
#include "thelib/process/shell.hpp"

namespace {

using namespace std::chrono_literals;
using qm::user_path::find_program;

void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

TEST(UserPath, FindsTheFirstExecutableFileOnTheSearchPath) {
    qmtest::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "c" / "tool");  // a folder of that name
    write_file(dir / "a" / "tool", "#!/bin/sh\n", 0644);       // not executable
    write_file(dir / "b" / "tool", "#!/bin/sh\n", 0755);
    write_file(dir / "a" / "plain", "#!/bin/sh\n", 0644);
    std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
    struct Case {
        const char* name;
        std::string search;
        std::string program;
        std::string expected;  // the file, or the error text
    } cases[] = {
        {"skips a folder and a file it cannot run", c + ":" + a + ":" + b, "tool", b + "/tool"},
        {"not found", a + ":" + c, "missing", "No such file or directory (os error 2)"},
        {"found but not executable", a, "plain", "Permission denied (os error 13)"},
        {"a name with a slash as it is", a, "./x/tool", "./x/tool"},
        {"empty name", a, "", "No such file or directory (os error 2)"},
        {"empty search path", "", "tool", "No such file or directory (os error 2)"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        auto r = find_program(t.program, t.search);
        EXPECT_EQ(r.ok() ? *r : r.error(), t.expected);
    }
}

// The program is named before the PATH that holds it has been found: the run
// waits for it, and the program sees that PATH.
TEST(UserPath, ProgramsWaitForThePathAndGetIt) {
    qmtest::TempDir dir;
    write_file(dir / "qm-login-only-tool", "#!/bin/sh\nprintf '%s' \"$PATH\"\n", 0755);
    std::string found = dir.path().string() + ":/usr/bin:/bin";
    qm::user_path::begin_finding([found]() -> std::optional<std::string> {
        std::this_thread::sleep_for(300ms);
        return found;
    });
    auto r = qm::shell::exec_command("qm-login-only-tool", {});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, found);
    EXPECT_EQ(qm::user_path::path(), found);

    // Nothing found: the inherited PATH, which the environment still holds.
    const char* inherited = std::getenv("PATH");
    qm::user_path::begin_finding([] { return std::optional<std::string>(); });
    EXPECT_EQ(qm::user_path::path(), inherited ? inherited : "/bin:/usr/bin");
    auto missing = qm::shell::exec_command("qm-login-only-tool", {});
    EXPECT_FALSE(missing.ok());
}

}  // namespace
