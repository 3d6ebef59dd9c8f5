// Opening a shared library found at run time (dlopen with every symbol bound
// at once and none made global): the first of several places that opens.
#pragma once

#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::dynlib {

struct Opened {
    void* handle;
    std::string path;
};

// The first of `paths` that opens; else fails with each path's loader error,
// joined by "; " ("no path to try" when there is none). An opened library
// stays mapped until the process ends unless the caller closes it.
Result<Opened> open_first(const std::vector<std::string>& paths);

}  // namespace qm::dynlib
