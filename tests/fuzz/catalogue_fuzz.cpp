// libFuzzer target: the catalogue loaders over a folder of entries. The input
// is split at lines "====" into up to eight entries; each entry's first byte
// picks its category (files, executables, models), the rest is its
// config.json. Both loaders then read the folder; bad entries must be passed
// over, never crash the load.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resource.hpp"
#include "functions/loaders.hpp"
#include "fuzz_home.hpp"

using namespace qm;
namespace fs = std::filesystem;

static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qmfuzz::prepare_once();
    static const fs::path catalogue = [] {
        auto dir = resource::get_function_dir_in_app_data();
        if (!dir) std::abort();
        return *dir;
    }();
    std::error_code ec;
    for (const char* category : {"files", "executables", "models"}) fs::remove_all(catalogue / category, ec);
    write(catalogue / "_utils" / "file.js", "");
    write(catalogue / "_utils" / "tool.js", "");

    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries;
    for (size_t start = 0; entries.size() < 8;) {
        size_t sep = input.find("\n====\n", start);
        entries.push_back(input.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 6;
    }
    static const char* kCategories[] = {"files", "executables", "models"};
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty()) continue;
        const char* category = kCategories[static_cast<unsigned char>(entries[i][0]) % 3];
        fs::path entry = catalogue / category / ("entry" + std::to_string(i));
        write(entry / "config.json", entries[i].substr(1));
        write(entry / "worker.js", "");
    }
    (void)functions::load_functions();
    (void)functions::load_tools();
    return 0;
}
