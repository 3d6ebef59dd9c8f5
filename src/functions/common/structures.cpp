/*
 * Turns an entry's config JSON into typed fields and decides whether the entry is offered on this
 * system. The readers are lenient and replace missing or mistyped members with empty values, so
 * refusals come from the gates in FunctionEntry::create alone. There the profile and matches are
 * read first, then the platform and the version range are tested against the running application.
 * The to_json methods build the JSON form again from the fields read.
 */
#include "functions/common/structures.hpp"

#include "config/init.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/base/version.hpp"
#include "thelib/process/sys.hpp"

namespace qm::functions {

// The pointer refers into value, so it holds only as long as value lives and is not changed.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string text_member(const Json& value, const char* key) {
    const Json* m = member(value, key);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

namespace {

// For members kept in whatever JSON type the config gives them, unlike text_member, which turns
// anything but a text into "".
Json member_or_null(const Json& value, const char* key) {
    const Json* m = member(value, key);
    return m ? *m : Json(nullptr);
}

// Elements that are not texts go in as "", and texts differing only in case become one: ["PDF",
// "pdf", 5] gives "pdf" and "". A missing list and a value that is not an array both give the
// empty set.
std::unordered_set<std::string> lowered_set(const Json& value, const char* key) {
    std::unordered_set<std::string> set;
    const Json* list = member(value, key);
    if (!list || !list->is_array()) return set;
    for (const Json& item : *list) {
        set.insert(item.is_string() ? unicode::to_lower(item.get_ref<const std::string&>()) : std::string());
    }
    return set;
}

// The set has no defined order, so the array need not follow the order in the config.
Json set_to_json(const std::unordered_set<std::string>& set) {
    Json list = Json::array();
    for (const auto& s : set) list.push_back(s);
    return list;
}

// A key holding null is refused just like a missing one.
bool absent_or_null(const Json& config, const char* key) {
    const Json* m = member(config, key);
    return !m || m->is_null();
}

}  // namespace

FunctionProfile FunctionProfile::from_json(const Json& value) {
    FunctionProfile p;
    p.title = member_or_null(value, "title");
    p.summary = member_or_null(value, "summary");
    p.version = text_member(value, "version");
    p.website = text_member(value, "website");
    p.authors = member_or_null(value, "authors");
    return p;
}

Json FunctionProfile::to_json() const {
    return Json{{"title", title}, {"summary", summary}, {"version", version}, {"website", website}, {"authors", authors}};
}

FunctionMatches FunctionMatches::from_json(const Json& value) {
    FunctionMatches m;
    m.extensions = lowered_set(value, "extensions");
    m.platforms = lowered_set(value, "platforms");
    const Json* app = member(value, "app");
    // Without app both bounds stay empty, which FunctionEntry::create reads as no limit.
    if (app) {
        m.app_min = text_member(*app, "min");
        m.app_max = text_member(*app, "max");
    }
    return m;
}

Json FunctionMatches::to_json() const {
    return Json{{"extensions", set_to_json(extensions)},
                {"platforms", set_to_json(platforms)},
                {"app", Json{{"min", app_min}, {"max", app_max}}}};
}

Result<FunctionEntry> FunctionEntry::create(const std::string& id, std::string type, const Json& config,
                                            const std::string& worker_file, const std::string& worker_utils_file) {
    // Must come before the next line, which dereferences the result of member without a check of
    // its own.
    if (absent_or_null(config, "profile")) return fail("Not found `profile` key in config data");
    FunctionProfile profile = FunctionProfile::from_json(*member(config, "profile"));
    if (absent_or_null(config, "matches")) return fail("Not found `matches` key in config data");
    FunctionMatches matches = FunctionMatches::from_json(*member(config, "matches"));

    // Covers a platforms list that is missing, empty or not an array. A list such as [5] is not
    // empty, since it holds "", and is left to the next test.
    if (matches.platforms.empty()) return fail("Ignore the function, not found platforms in matches");
    const std::string platform = sys::get_platform();
    // The listed names were lower-cased on reading, while the current platform is compared as it
    // comes. "*" accepts whatever platform is running.
    if (!matches.platforms.count(platform) && !matches.platforms.count("*")) {
        return fail("Ignore the function, not match current platform: " + platform);
    }

    const std::string running = config::get_app_version();
    // Both bounds are inclusive and an empty one is open: with min 0.7.2, a running 0.7.2 passes
    // and 0.7.1 is refused. When the comparison itself fails, its error is handed on and the entry
    // is refused too.
    if (!matches.app_min.empty()) {
        QM_TRY(bool at_least, version::compare_semver(running, ">=", matches.app_min));
        if (!at_least) {
            return fail("Ignore the function, current app version is lower than min version: " + running + " < " +
                        matches.app_min);
        }
    }
    if (!matches.app_max.empty()) {
        QM_TRY(bool at_most, version::compare_semver(running, "<=", matches.app_max));
        if (!at_most) {
            return fail("Ignore the function, current app version is higher than max version: " + running + " > " +
                        matches.app_max);
        }
    }
    // The values follow the field order of FunctionEntry. The two worker paths are both texts, so
    // swapping them would still compile.
    return FunctionEntry{id, std::move(type), std::move(profile), std::move(matches), worker_file, worker_utils_file};
}

Json FunctionEntry::to_json() const {
    return Json{{"name", name},
                {"func_type", func_type},
                {"profile", profile.to_json()},
                {"matches", matches.to_json()},
                {"worker_file", worker_file},
                {"worker_utils_file", worker_utils_file}};
}

}  // namespace qm::functions
