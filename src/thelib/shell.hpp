// Running external programs: directly (never through a shell), with both
// output streams captured.
#pragma once

#include <string>
#include <vector>

#include "thelib/result.hpp"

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

// Starts `program` (looked up through PATH when it holds no "/") with `args`,
// standard input, environment and working folder inherited, and reads both
// pipes together until the program has ended. Fails only when the program
// cannot be started or waited for (the operating system's error text).
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args);

// run_program, then: the trimmed standard output when the program exited with
// code 0; else fails with its trimmed standard error (a signal is a failure).
Result<std::string> exec_command(const std::string& program, const std::vector<std::string>& args);

// UTF-8 with invalid sequences replaced, trimmed of Unicode white space.
std::string decode_output(const std::string& bytes);

}  // namespace qm::shell
