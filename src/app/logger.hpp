// The program's log: a rotating file in the data folder's "logs" plus a copy
// of every line on standard error. The level filter comes from QUILLMARSH_LOG.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "thelib/base/log.hpp"
#include "thelib/base/result.hpp"
#include "thelib/base/unique_fd.hpp"

namespace qm::logger {

inline constexpr const char* kFilterVariable = "QUILLMARSH_LOG";
inline constexpr uint64_t kRotateBytes = 5ull * 1024 * 1024;
inline constexpr size_t kKeptOlderFiles = 5;

// "info", "debug,project::commands=trace", "project::config=debug", "off".
struct LevelSpec {
    log::Level fallback = log::Level::Info;
    std::vector<std::pair<std::string, log::Level>> modules;
    bool allows(log::Level level, std::string_view target) const;
};
std::optional<LevelSpec> parse_level_spec(std::string_view text);

// "2024-05-06 09:41:07.123456 +08:00 INFO project: main start". Control
// characters of the message (caller text among them) are written escaped, so
// every event is one line.
std::string format_file_line(std::chrono::system_clock::time_point when, log::Level level,
                             std::string_view target, std::string_view message);
// "INFO [project] main start" (coloured by level when `colour`)
std::string format_stderr_line(log::Level level, std::string_view target, std::string_view message,
                               bool colour);

// The log files "app_r<time>.log" in one folder, rotated by size.
class RotatingFile {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    RotatingFile(std::filesystem::path dir, uint64_t limit = kRotateBytes, Clock clock = nullptr);
    Status open();  // starts a new file
    void write_line(const std::string& line);  // line without its line end
    std::filesystem::path current_path() const;

private:
    Status start_file();
    void prune();
    std::filesystem::path dir_;
    uint64_t limit_;
    Clock clock_;
    std::mutex mutex_;
    UniqueFd out_;
    std::filesystem::path path_;
    uint64_t written_ = 0;
};

// Installs the log for the whole process (Part of start-up).
Status setup_logger();

}  // namespace qm::logger
