/*
 * Answers which registered file functions fit a selection, described by a set of extensions and
 * "/" tokens. Every function starts as a candidate; plain extensions narrow the set, then tokens
 * remove or add functions. The registry's lock is held throughout, since the code works on a
 * reference into it. A poisoned lock gives an empty object without the items and names members.
 */
#include <set>
#include <unordered_set>

#include "functions/common/read.hpp"
#include "functions/file/read.hpp"
#include "functions/file/supported.hpp"

namespace qm::functions {

namespace {

constexpr const char* kTarget = "project::functions::file::methods";
// The order decides conflicts: with "/file" and "/dir" both given, a function listing "/file" and
// "!/dir" is added by the first and removed by the second.
constexpr const char* kTokens[] = {"/file", "/dir", "/files", "/dirs", "/paths"};

template <class Set>
std::string debug_set(const Set& set) {
    // Sorted so that equal sets give the same log line.
    std::set<std::string> sorted(set.begin(), set.end());
    std::string out = "{";
    for (const auto& s : sorted) {
        if (out.size() > 1) out += ", ";
        out += debug_quote(s);
    }
    return out + "}";
}

}  // namespace

Json get_supported_file_functions(const std::set<std::string>& exts) {
    LOG_DEBUG(kTarget, "get_supported_functions for exts: {}", debug_set(exts));
    auto locked = FILE_FUNCTIONS().lock_unpoisoned();
    if (!locked) {
        LOG_ERROR(kTarget, "get_supported_functions: lock FILE_FUNCTIONS error: {}", kPoisonedLock);
        return Json::object();
    }
    const FileFunctionMap& registry = **locked;

    std::unordered_set<std::string> candidates;
    for (const auto& [id, _] : registry) candidates.insert(id);

    // Plain rule: each plain entry keeps only the functions that accept it.
    for (const std::string& ext : exts) {
        // Texts starting with "/" belong to the token rule; one that is not in kTokens has no
        // effect at all.
        if (!ext.empty() && ext.front() == '/') continue;
        for (auto it = candidates.begin(); it != candidates.end();) {
            const auto& accepted = registry.at(*it).matches.extensions;
            // erase returns the next valid iterator, so the loop advances only when the function
            // is kept.
            if (accepted.count("*") || accepted.count("/all") || accepted.count(ext)) ++it;
            else it = candidates.erase(it);
        }
    }
    // Token rule, in a fixed order over the whole registry: "!token" removes,
    // token adds; the later token wins.
    for (const char* token : kTokens) {
        if (!exts.count(token)) continue;
        const std::string negated = std::string("!") + token;
        // Going through the registry rather than the candidates lets a token bring back a dropped
        // function: for "pdf" and "/file", one that lists only "/file" is erased by the plain rule
        // and inserted here. A function listing both forms of a token is removed, as the negated
        // form is tested first.
        for (const auto& [id, function] : registry) {
            if (function.matches.extensions.count(negated)) candidates.erase(id);
            else if (function.matches.extensions.count(token)) candidates.insert(id);
        }
    }
    LOG_DEBUG(kTarget, "supported_function_names: {}", debug_set(candidates));

    std::set<std::string> names(candidates.begin(), candidates.end());
    Json items = Json::object();
    for (const auto& id : names) items[id] = registry.at(id).to_json();
    return Json{{"items", std::move(items)}, {"names", Json(std::vector<std::string>(names.begin(), names.end()))}};
}

}  // namespace qm::functions
