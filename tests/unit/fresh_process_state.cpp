// Every test starts from the process-wide state of a program that has loaded
// nothing yet: the running version unknown, both settings documents empty and
// both catalogue registries empty. The whole binary runs in one process, so a
// test that stores a version, loads a catalogue or sets a setting would
// otherwise hand it to whichever test runs next.
#include <gtest/gtest.h>

#include "config/init.hpp"
#include "functions/file/read.hpp"
#include "functions/tool/read.hpp"
#include "main/startup.hpp"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        qm::config::APP_STATUS().lock()->app_version = qm::config::AppStatus{}.app_version;
        qm::config::USER_UI_CONFIG().lock()->data = qm::Json::object();
        qm::config::USER_MORV_CONFIG().lock()->data = qm::Json::object();
        qm::functions::FILE_FUNCTIONS().lock()->clear();
        qm::functions::TOOL_FUNCTIONS().lock()->clear();
    }
};

const bool kInstalled = [] {
    qm::startup::connect_routers();  // as the program's start-up does
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

}  // namespace
