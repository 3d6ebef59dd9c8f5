#include "shell/script_engine.hpp"

#include <cstdlib>

namespace qm::shell {

namespace {
constexpr const char* kOptimizeWarmUp = "JSC_thresholdForOptimizeAfterWarmUp";
constexpr const char* kOptimizeWarmUpValue = "5000";  // the engine's default is 1000
}  // namespace

bool tune_script_engine() {
    if (std::getenv(kOptimizeWarmUp)) return false;
    return ::setenv(kOptimizeWarmUp, kOptimizeWarmUpValue, 0) == 0;
}

}  // namespace qm::shell
