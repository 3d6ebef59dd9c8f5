// The parts every catalogue entry shares: its description for the page
// (FunctionProfile) and where it applies (FunctionMatches), read leniently,
// and the gates that decide whether an entry is offered here at all.
#pragma once

#include <string>
#include <unordered_set>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::functions {

struct FunctionProfile {
    Json title = nullptr;
    Json summary = nullptr;
    std::string version;
    std::string website;
    Json authors = nullptr;

    // Never fails: a missing or mistyped member yields an empty value.
    static FunctionProfile from_json(const Json& value);
    Json to_json() const;
};

struct FunctionMatches {
    std::unordered_set<std::string> extensions;
    std::unordered_set<std::string> platforms;
    std::string app_min;
    std::string app_max;

    // Never fails; extensions and platforms are lower-cased.
    static FunctionMatches from_json(const Json& value);
    Json to_json() const;
};

struct ProfileAndMatches {
    FunctionProfile profile;
    FunctionMatches matches;
};

// The gates shared by file functions and tools, in order: `profile` and
// `matches` present, the platform listed, the running version inside the
// entry's range. Fails with the refusal text.
Result<ProfileAndMatches> check_common_gates(const Json& config);

// The member `key` of `value` as a text, or "" when absent or not a text.
std::string text_member(const Json& value, const char* key);
// The member `key` of `value`, or nullptr when `value` is no object or lacks it.
const Json* member(const Json& value, const char* key);

}  // namespace qm::functions
