// libFuzzer target: the settings command. The first byte picks the scope and
// the action (valid ones most of the time), the rest is the parameter text.
// Every answer must come back as a value; what a `set` saved must load again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/caller.hpp"
#include "config/init.hpp"
#include "fuzz_home.hpp"

using namespace qm;

static const char* kScopes[] = {"ui", "file_function", "ui", "file_function", "nothing", ""};
static const char* kActions[] = {"get", "set", "get_all", "set_all", "get", "set", "remove", ""};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qmfuzz::prepare_once();
    const char* scope = kScopes[data[0] % (sizeof kScopes / sizeof *kScopes)];
    const char* action = kActions[(data[0] >> 3) % (sizeof kActions / sizeof *kActions)];
    std::string params(reinterpret_cast<const char*>(data + 1), size - 1);
    auto answer = caller::route(scope, action, params);
    if (answer && std::string(action).rfind("set", 0) == 0) {
        // The saved document reads back.
        auto& doc = std::string(scope) == "ui" ? config::USER_UI_CONFIG() : config::USER_MORV_CONFIG();
        auto locked = doc.lock();
        if (!locked->load_from_file()) std::abort();
    }
    return 0;
}
