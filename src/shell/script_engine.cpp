/*
 * Puts a table of engine settings into the environment, leaving variables that already exist
 * untouched.
 */
#include "shell/script_engine.hpp"

#include <cstdlib>

namespace qm::shell {

int tune_script_engine(std::span<const EngineSetting> settings) {
    int set = 0;
    for (const auto& s : settings) {
        if (!std::getenv(s.variable) && ::setenv(s.variable, s.value, 0) == 0) ++set;
    }
    return set;
}

}  // namespace qm::shell
