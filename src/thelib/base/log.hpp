// The levelled logging facade. Every line has a target (the module path of
// the code that writes it, such as "project::config::caller"). Levels are
// tested before a message is formatted.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace qm::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// The sink that setup_logger installs; lines before it are dropped.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
void install(Sink sink, std::function<bool(Level, std::string_view)> filter);
void uninstall();

std::string_view level_name(Level level);

}  // namespace qm::log

#define QM_LOG(level, target, ...)                                                  \
    do {                                                                            \
        if (::qm::log::enabled(level, target))                                      \
            ::qm::log::write(level, target, ::fmt::format(__VA_ARGS__));            \
    } while (0)
#define LOG_ERROR(target, ...) QM_LOG(::qm::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) QM_LOG(::qm::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) QM_LOG(::qm::log::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) QM_LOG(::qm::log::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) QM_LOG(::qm::log::Level::Trace, target, __VA_ARGS__)
