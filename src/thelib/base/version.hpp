// Comparing version texts major.minor[.patch] under an operator given as a
// symbol ("=", "!=", ">", ">=", "<", "<=") or a word (eq, ne, gt, ge, lt, le).
#pragma once

#include <string>

#include "thelib/base/result.hpp"

namespace qm::version {

Result<bool> compare_semver(const std::string& version1, const std::string& op, const std::string& version2);

}  // namespace qm::version
