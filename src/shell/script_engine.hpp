// How the web process's JavaScript engine is tuned for this program's page.
// Decided before the web context exists; WebKit's processes inherit it.
#pragma once

#include <span>

namespace qm::shell {

struct EngineSetting {
    const char* variable;
    const char* value;
};

// The engine's defaults suit a browser running many large pages; this program
// runs one page of its own. Each setting saves memory the page would keep for
// its whole life (figures from the start-up benchmark):
// - The page's start-up code (the view library drawing the first page, the
//   settings and catalogue replies) runs a few thousand times and never again,
//   yet at the default warm-up the optimizing tier compiles much of it and
//   keeps that code: about 4 MiB. A five times longer warm-up leaves it to the
//   interpreter and the baseline tier and still optimizes what keeps running
//   (the Creator's drawing). The baseline tier's warm-up, four times longer,
//   keeps another 0.8 MiB of code for functions that ran a few hundred times.
// - The collector starts one marking thread per core and the compiler three
//   threads, each with caches of its own, for a heap of a few MiB: two markers
//   and one compiler thread save about 1 MiB.
inline constexpr EngineSetting kEngineSettings[] = {
    {"JSC_thresholdForOptimizeAfterWarmUp", "5000"},  // the default is 1000
    {"JSC_thresholdForJITAfterWarmUp", "2000"},       // the default is 500
    {"JSC_numberOfGCMarkers", "2"},
    {"JSC_maxNumberOfWorklistThreads", "1"},
};

// Sets each variable the user has not set. Answers how many were set here.
int tune_script_engine(std::span<const EngineSetting> settings = kEngineSettings);

}  // namespace qm::shell
