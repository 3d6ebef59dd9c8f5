/*
 * Carries settings actions to one of two shared documents: the scope picks the document, the
 * action picks the call on it, and the result goes back as compact JSON. Scope, action and JSON
 * text are checked before the lock is taken, so a bad request never waits for it. The start-up
 * load fills the same two documents from disk.
 */
#include "config/caller.hpp"

#include "config/init.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"

namespace qm::caller {

namespace {

constexpr const char* kTarget = "project::config::caller";

// A failure ends in the log, so one unreadable document does not keep the next from loading.
void load_one(Guarded<config::AppConfig>& doc, const char* label) {
    auto locked = doc.lock();
    auto status = locked->load_from_file();
    if (status) LOG_INFO(kTarget, "{} loaded", label);
    else LOG_ERROR(kTarget, "Failed to load {}: {}", label, status.error());
}

}  // namespace

Result<std::string> route(const std::string& scope, const std::string& action, const std::string& params) {
    LOG_DEBUG(kTarget, "config_call: scope: {}, action: {}, args: {}", scope, action, clip_for_log(params));
    Guarded<config::AppConfig>* doc = nullptr;
    if (scope == "ui") doc = &config::USER_UI_CONFIG();
    else if (scope == "file_function") doc = &config::USER_MORV_CONFIG();
    else return fail("Invalid scope: " + scope);
    if (action != "get_all" && action != "set_all" && action != "get" && action != "set") {
        return fail("Invalid action: " + action);
    }
    auto parsed = parse_json(params);
    if (!parsed) return fail("Failed to unpack action_params: " + parsed.error());

    // Replaced by one of the four branches below: the action was checked above, so the last else
    // can only be set_all.
    Result<Json> outcome = fail("");
    {
        // Held through the save that set and set_all make, so two such calls on one document
        // cannot interleave.
        auto locked = doc->lock_retrying();
        if (!locked) return fail("Failed to acquire lock " + scope);
        config::AppConfig& cfg = **locked;
        if (action == "get_all") outcome = cfg.get_all();
        else if (action == "get") outcome = cfg.get(*parsed);
        else if (action == "set") outcome = cfg.set(*parsed);
        else outcome = cfg.set_all(*parsed);
    }
    if (!outcome) return fail("Failed to " + action + " config: " + outcome.error());
    return to_compact(*outcome);
}

void load_user_config() {
    load_one(config::USER_UI_CONFIG(), "USER_UI_CONFIG");
    load_one(config::USER_MORV_CONFIG(), "USER_MORV_CONFIG");
}

}  // namespace qm::caller
