// libFuzzer target: translation files. The input is split at NUL bytes into
// the three files of one language folder (app.json, file-info.json,
// messages.json); the language list and that language are then loaded.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/resource.hpp"
#include "commands/command_router.hpp"
#include "fuzz_home.hpp"

using namespace qm;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qmfuzz::prepare_once();
    static const fs::path i18n = [] {
        auto dir = resource::get_i18n_dir_in_app_data();
        if (!dir) std::abort();
        return *dir;
    }();
    std::error_code ec;
    fs::create_directories(i18n / "xx", ec);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (const char* name : {"app.json", "file-info.json", "messages.json"}) {
        size_t nul = input.find('\0', start);
        std::string part = start <= input.size() ? input.substr(start, nul == std::string::npos ? nul : nul - start) : "";
        std::ofstream(i18n / "xx" / name, std::ios::binary | std::ios::trunc) << part;
        start = nul == std::string::npos ? input.size() + 1 : nul + 1;
    }
    (void)command_router::route("i18n.load.languages", Json::object());
    (void)command_router::route("i18n.load.translation", Json{{"lang_code", "xx"}});
    return 0;
}
