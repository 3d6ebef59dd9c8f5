/*
 * Parses the argument text as JSON, answers a few actions directly, passes the rest on through
 * function objects held in one process-wide slot, and turns the result back into text. set_routes
 * must fill that slot before an action needs it, since calling an empty std::function throws
 * std::bad_function_call.
 */
#include "app/actions.hpp"

#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"

namespace qm::actions {

namespace {

constexpr const char* kTarget = "project::app::actions";

Routes& routes() {
    static Routes given;
    return given;
}

Result<Json> run(const std::string& action, const Json& params) {
    if (action == "is.dev") return Json(false);
    if (action == "log.info") {
        LOG_INFO(kTarget, "log.info: {}", clip_for_log(debug_render(params)));
        return Json::object();
    }
    if (action == "log.error") {
        LOG_ERROR(kTarget, "log.error: {}", clip_for_log(debug_render(params)));
        return Json::object();
    }
    if (action == "open.dev_tools") return Json::object();
    if (action == "load.tools" || action == "load.file.functions") {
        // Both loaders report only a Status: success becomes the string "ok", and a failure is
        // logged here and handed back.
        Status loaded = action == "load.tools" ? routes().load_tools() : routes().load_functions();
        if (!loaded) {
            LOG_ERROR(kTarget, "Failed do action `{}`: {}", action, loaded.error());
            return std::move(loaded).take_error();
        }
        return Json("ok");
    }
    auto routed = routes().command(action, params, shell::ProgramSearch::UserPath);
    if (!routed) {
        LOG_ERROR(kTarget, "Failed do action `{}`: {}", action, routed.error());
        return std::move(routed).take_error();
    }
    return routed;
}

}  // namespace

void set_routes(Routes given) { routes() = std::move(given); }

Result<std::string> route(const std::string& action, const std::string& params) {
    // Logged before parsing, so a call whose text is not valid JSON still leaves a line.
    LOG_INFO(kTarget, "action route: action: {}, args: {}", action, params_for_log(action, params));
    auto parsed = parse_json(params);
    if (!parsed) return fail("Failed to unpack action_params: " + parsed.error());
    QM_TRY(Json value, run(action, *parsed));
    return to_compact(value);
}

}  // namespace qm::actions
