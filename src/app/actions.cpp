#include "app/actions.hpp"

#include "commands/command_router.hpp"
#include "functions/loaders.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/log_params.hpp"

namespace qm::actions {

namespace {

constexpr const char* kTarget = "project::app::actions";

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
        Status loaded = action == "load.tools" ? functions::load_tools() : functions::load_functions();
        if (!loaded) {
            LOG_ERROR(kTarget, "Failed do action `{}`: {}", action, loaded.error());
            return std::move(loaded).take_error();
        }
        return Json("ok");
    }
    auto routed = command_router::route(action, params);
    if (!routed) {
        LOG_ERROR(kTarget, "Failed do action `{}`: {}", action, routed.error());
        return std::move(routed).take_error();
    }
    return std::move(*routed).to_json();
}

}  // namespace

Result<std::string> route(const std::string& action, const std::string& params) {
    LOG_INFO(kTarget, "action route: action: {}, args: {}", action, params_for_log(action, params));
    auto parsed = parse_json(params);
    if (!parsed) return fail("Failed to unpack action_params: " + parsed.error());
    QM_TRY(Json value, run(action, *parsed));
    return to_compact(value);
}

}  // namespace qm::actions
