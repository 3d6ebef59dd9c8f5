// PATH from the login shell: stand-in shells that behave well and badly.
#include "main/login_shell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using qm::login_shell::read_login_shell_path;

std::string fake_shell(const qmtest::TempDir& dir, const std::string& name, const std::string& body) {
    auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path.string();
}

const std::string kPrints =
    "printf '%s%s%s' __QUILLMARSH_PATH_BEGIN__ /login/bin:/usr/bin __QUILLMARSH_PATH_END__";

TEST(LoginShell, ReadsThePathBetweenTheMarkers) {
    qmtest::TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", kPrints, "/login/bin:/usr/bin"},
        {"profile noise around it", "echo welcome; " + kPrints + "; echo bye", "/login/bin:/usr/bin"},
        // runs the real script it is given with -l -i -c
        {"passes the script", "PATH=/given/bin; eval \"$4\"", "/given/bin"},
        {"no markers", "echo PATH=/x", std::nullopt},
        {"empty PATH", "printf '%s%s' __QUILLMARSH_PATH_BEGIN__ __QUILLMARSH_PATH_END__", std::nullopt},
        {"fails", "exit 3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_login_shell_path(fake_shell(dir, "sh", c.body), 5000ms), c.expected);
    }
    EXPECT_EQ(read_login_shell_path((dir / "missing").string(), 5000ms), std::nullopt);
}

// None of these may hold start-up beyond the time limit.
TEST(LoginShell, CannotHangStartUp) {
    qmtest::TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {"never ends", "sleep 60", std::nullopt},
        {"closes its output and stays", "exec >&-; sleep 60", std::nullopt},
        {"waits for input", "cat >/dev/null; " + kPrints, "/login/bin:/usr/bin"},
        {"leaves a process holding the output", "sleep 5 & " + kPrints, "/login/bin:/usr/bin"},
        {"prints, then never ends", kPrints + "; sleep 60", "/login/bin:/usr/bin"},
    };
    // Standard input that never ends: the shell must not read the program's own.
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    int saved = dup(STDIN_FILENO);
    dup2(in[0], STDIN_FILENO);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(read_login_shell_path(fake_shell(dir, "sh", c.body), 500ms), c.expected);
        // generous: only a hang fails this
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    }
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(in[0]);
    close(in[1]);
}

}  // namespace
