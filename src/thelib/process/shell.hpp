// thelib/process: running programs, the user's PATH, facts of the system and the
// installation, dynamic libraries. May include thelib/base only.
//
// Running external programs: directly (never through a shell), with both
// output streams captured.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::shell {

// The finished program: exit code (when it exited by itself), the signal that
// ended it (0 when none), and its raw outputs.
struct ProcessOutput {
    int exit_code = -1;
    int signal = 0;
    std::string out;
    std::string err;

    bool success() const { return signal == 0 && exit_code == 0; }
};

// Where a program named without a folder is looked for: the user's PATH, or
// only the system's own program folders (kSystemProgramFolders), for callers
// that must not run what a user-writable folder on PATH holds.
enum class ProgramSearch { UserPath, SystemFolders };

inline constexpr const char* kSystemProgramFolders[] = {"/usr/local/bin", "/usr/bin", "/bin"};

// The first executable regular file `name` in the system folders; a name
// with a "/" is answered as it is. Fails with the text of ENOENT.
Result<std::string> find_system_program(const std::string& name);

// Test seam: the folders find_system_program searches instead of
// kSystemProgramFolders (a test puts a recording stand-in first); empty
// restores them. Set before any call that runs programs.
void set_system_program_folders_for_tests(std::vector<std::string> folders);

// The most of each output stream that is kept.
inline constexpr size_t kMaxCapturedBytes = size_t(64) << 20;

// Starts `program` (looked up as `search` says when it holds no "/") with `args`,
// standard input, environment (PATH: user_path::path(), waited for) and
// working folder inherited, through child_process (so it ends with this
// process at the latest), and reads both
// pipes together until the program has ended. Fails when the program cannot
// be started or waited for (the operating system's error text), and when it
// writes more than kMaxCapturedBytes to one stream: then it is killed ("The
// program wrote more than 64 MiB to its standard output and was ended").
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  ProgramSearch search = ProgramSearch::UserPath);

// run_program, then: the trimmed standard output when the program exited with
// code 0; else fails with its trimmed standard error (a signal is a failure).
Result<std::string> exec_command(const std::string& program, const std::vector<std::string>& args,
                                 ProgramSearch search = ProgramSearch::UserPath);

// UTF-8 with invalid sequences replaced, trimmed of Unicode white space.
std::string decode_output(const std::string& bytes);

}  // namespace qm::shell
