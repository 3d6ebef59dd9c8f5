#include <signal.h>

#include "test_support.hpp"
#include "thelib/process/shell.hpp"

using qm::shell::exec_command;

TEST(ExecCommand, AnswersTrimmedOutputOrTrimmedError) {
    struct Case {
        const char* script;
        bool ok;
        std::string text;
    } cases[] = {
        {"printf '  hello\\n\\n'", true, "hello"},
        {"printf ' \\t\\n'", true, ""},
        {"printf '\\342\\200\\203x\\302\\240'", true, "x"},  // em space and no-break space trimmed
        {"printf 'a\\377b'", true, "a\xEF\xBF\xBD" "b"},    // invalid UTF-8 replaced
        {"echo out; echo ' bad thing ' >&2; exit 3", false, "bad thing"},
        {"exit 1", false, ""},
        {"echo noise >&2; exit 0", true, ""},
        {"echo partial; kill -KILL $$", false, ""},  // ended by a signal: a failure
    };
    for (const auto& c : cases) {
        auto r = exec_command("/bin/sh", {"-c", c.script});
        ASSERT_EQ(r.ok(), c.ok) << c.script;
        EXPECT_EQ(c.ok ? r.value() : r.error(), c.text) << c.script;
    }
}

TEST(ExecCommand, ArgumentsReachTheProgramUnchanged) {
    auto r = exec_command("printf", {"%s|", "a b", "$HOME", "*", "", "'q'"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "a b|$HOME|*||'q'|");
}

TEST(ExecCommand, StartFailuresReadAsOsErrors) {
    auto missing = exec_command("qm-no-such-program-xyz", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    qmtest::TempDir dir;
    qmtest::write_file(dir / "script", "#!/bin/sh\necho hi\n");  // not executable
    auto denied = exec_command((dir / "script").string(), {});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

TEST(ExecCommand, DrainsBothStreamsTogether) {
    // 4 MiB on standard error first, then 4 MiB on standard output: a reader
    // that waits for one stream before the other would block for ever.
    auto r = qm::shell::run_program(
        "/bin/sh", {"-c", "head -c 4194304 /dev/zero >&2; head -c 4194304 /dev/zero | tr '\\0' x"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->err.size(), 4194304u);
    EXPECT_EQ(r->out.size(), 4194304u);
}

TEST(ExecCommand, ReturnsWhenTheProgramEndsThoughABackgroundProcessKeepsThePipes) {
    // The background sleep inherits both pipes; the answer must not wait for it.
    auto r = exec_command("/bin/sh", {"-c", "sleep 300 & echo $!"});
    ASSERT_TRUE(r.ok()) << r.error();
    pid_t background = std::stoi(*r);
    EXPECT_EQ(::kill(background, SIGKILL), 0);
}
