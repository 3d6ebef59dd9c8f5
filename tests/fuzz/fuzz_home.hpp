// A data folder of the fuzz run's own (scripts/fuzz.sh sets HOME and
// XDG_DATA_HOME), prepared once: the program's start-up steps that the
// targets need, without the window.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/caller.hpp"
#include "main/startup.hpp"
#include "thelib/base/log.hpp"

namespace qmfuzz {

inline void prepare_once() {
    static const bool ready = [] {
        // Each fuzzing process (libFuzzer's -jobs run several) writes in a
        // data folder of its own.
        if (const char* data = std::getenv("XDG_DATA_HOME")) {
            std::string own = std::string(data) + "/" + std::to_string(::getpid());
            ::setenv("XDG_DATA_HOME", own.c_str(), 1);
        }
        // Nothing reads the log: an empty sink keeps the formatting paths in play.
        qm::log::install([](qm::log::Level, std::string_view, std::string_view) {},
                         [](qm::log::Level, std::string_view) { return true; });
        qm::caller::load_user_config();
        qm::startup::connect_routers();
        return true;
    }();
    (void)ready;
}

}  // namespace qmfuzz
