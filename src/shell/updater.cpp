/*
 * Puts the self-updater's check and install behind two bridge commands. Both share one updater
 * object; each call is queued on the blocking pool, and the task there sends the reply.
 */
#include "shell/updater.hpp"

#include <memory>

#include "thelib/base/log.hpp"
#include "thelib/base/task_pool.hpp"

namespace qm::shell {

Status register_updater(Bridge& bridge, const self_updater::UpdaterConfig& config) {
    QM_CHECK(self_updater::validate_updater_config(config));
    auto updater = std::make_shared<self_updater::SelfUpdater>(config);
    // The lambdas share ownership of the updater, so it outlives this function for as long as a
    // service or a queued task holds it.
    auto service = [updater](Result<Json> (self_updater::SelfUpdater::*call)()) {
        return [updater, call](const Json&, Reply reply) {
            // A check and an install wait for downloads.
            Status queued = TaskPool::blocking().spawn([updater, call, reply] {
                auto answer = ((*updater).*call)();
                if (!answer) return reply(std::move(answer).take_error());
                reply(to_compact(*answer));
            });
            // A task that was not queued sends no reply, so the failure is answered here.
            if (!queued) reply(std::move(queued).take_error());
        };
    };
    bridge.add_service("plugin:updater|check", service(&self_updater::SelfUpdater::check));
    bridge.add_service("plugin:updater|download_and_install", service(&self_updater::SelfUpdater::download_and_install));
    LOG_INFO("project::shell::updater", "Self-update service registered, feed: {}", config.endpoint);
    return {};
}

}  // namespace qm::shell
