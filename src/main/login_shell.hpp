// Taking PATH from the user's login shell, as a program started from the
// desktop does not inherit it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qm::login_shell {

inline constexpr auto kTimeLimit = std::chrono::seconds(5);

// The PATH that an interactive login shell of the user reports, or nothing on
// any failure (no shell, failure, no PATH, more than `limit`).
std::optional<std::string> read_login_shell_path(std::chrono::milliseconds limit = kTimeLimit);
// The same with the shell given (tests use a stand-in shell).
std::optional<std::string> read_login_shell_path(const std::string& shell, std::chrono::milliseconds limit);

// Starts reading PATH from the login shell on a thread of its own; the
// programs we start get it through user_path::path() (on failure: the
// inherited PATH). This process's own environment is left as it is.
void begin_adopting_login_shell_path();

}  // namespace qm::login_shell
