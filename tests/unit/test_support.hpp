// Shared fixtures: a temporary folder, environment overrides and a log capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "thelib/base/log.hpp"

namespace qmtest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qmtest-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv may become invalid
        // after setenv. Passing no value removes the variable for the scope.
        if (const char* old = getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was absent before is removed again and not left as an empty string.
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh HOME and XDG_DATA_HOME for one test.
struct FreshHome {
    // Must be declared first: the overrides below use its path, and it is destroyed last, after
    // the environment is restored.
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    // The data folder is not created here, so code under test starts without it.
    FreshHome() { fs::create_directories(dir / "home"); }
    fs::path app_data() const { return dir / "data" / "Quillmarsh"; }
};

struct LogLine {
    qm::log::Level level;
    std::string target;
    std::string message;
};

// Captures every log line at or above `max` for the life of the object.
class LogCapture {
public:
    explicit LogCapture(qm::log::Level max = qm::log::Level::Trace) {
        // The callback holds this object's address, so the destructor uninstalls it before the
        // lines are destroyed.
        qm::log::install(
            [this](qm::log::Level l, std::string_view t, std::string_view m) {
                std::lock_guard lk(mutex_);
                lines_.push_back({l, std::string(t), std::string(m)});
            },
            [max](qm::log::Level l, std::string_view) { return static_cast<int>(l) <= static_cast<int>(max); });
    }
    ~LogCapture() { qm::log::uninstall(); }
    std::vector<LogLine> lines() {
        // Returns a copy made under the lock, so a caller can loop over it while other threads
        // still log.
        std::lock_guard lk(mutex_);
        return lines_;
    }
    bool has(qm::log::Level level, const std::string& message_prefix) {
        for (const auto& l : lines()) {
            if (l.level == level && l.message.rfind(message_prefix, 0) == 0) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<LogLine> lines_;
};

inline std::string read_file(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    // Missing parent folders are created, so tests can write deep paths in one call.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace qmtest
