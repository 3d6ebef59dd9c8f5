// The parts every catalogue entry shares: its description for the page
// (FunctionProfile) and where it applies (FunctionMatches), read leniently,
// the gates that decide whether an entry is offered here at all, and the
// fields that a file function and a tool both hold (FunctionEntry).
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

// What every catalogue entry holds; a file function and a tool add their own.
struct FunctionEntry {
    std::string name;
    std::string func_type;
    FunctionProfile profile;
    FunctionMatches matches;
    std::string worker_file;
    std::string worker_utils_file;

    // The entry `id` of the (already checked) `type`, once `config` passes the
    // gates shared by file functions and tools, in order: `profile` and
    // `matches` present, the platform listed, the running version inside the
    // entry's range. Fails with the refusal text.
    static Result<FunctionEntry> create(const std::string& id, std::string type, const Json& config,
                                        const std::string& worker_file, const std::string& worker_utils_file);
    // These fields as a JSON object, to which an entry adds its own.
    Json to_json() const;
};

// The member `key` of `value` as a text, or "" when absent or not a text.
std::string text_member(const Json& value, const char* key);
// The member `key` of `value`, or nullptr when `value` is no object or lacks it.
const Json* member(const Json& value, const char* key);

}  // namespace qm::functions
