// Reading one category folder of the catalogue into a list of accepted
// entries. Bad entries are logged as warnings and skipped; only a catalogue
// folder that cannot be determined fails the read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/resource.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/base/result.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::functions {

// Whether the path's status can be read, following symbolic links: any kind
// of object counts.
inline bool status_readable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

template <class Record>
using RecordFactory = Result<Record> (*)(const std::string& id, const Json& config, const std::string& worker_file,
                                         const std::string& worker_utils_file);

template <class Record>
using Entries = std::vector<std::pair<std::string, Record>>;

// `category` is the folder name ("files", "executables", "models"), `prefix`
// the id prefix ("file", "tool.exe", "tool.model"), `utils_name` the shared
// script in `_utils` ("file.js" or "tool.js").
template <class Record>
Result<Entries<Record>> read_category(const std::string& category, const std::string& prefix,
                                      const std::string& utils_name, RecordFactory<Record> create,
                                      const char* log_target) {
    namespace fs = std::filesystem;
    QM_TRY(fs::path category_dir, resource::get_function_category_dir_using({category}));
    QM_TRY(fs::path catalogue_dir, resource::get_function_dir_using());
    const std::string utils_file = utf8_lossy((catalogue_dir / "_utils" / utils_name).native());

    Entries<Record> accepted;
    for (const std::string& dirname : file_path::get_sub_dirnames(category_dir)) {
        const std::string id = prefix + "." + dirname;
        const fs::path entry_dir = category_dir / dirname;
        auto config = load_json_file(entry_dir / "config.json");
        if (!config) {
            LOG_WARN(log_target, "Failed to read config.json: {}", config.error());
            continue;
        }
        const fs::path worker = entry_dir / "worker.js";
        const std::string worker_file = utf8_lossy(worker.native());
        if (!status_readable(worker)) {
            LOG_WARN(log_target, "Worker file not found: {}", worker_file);
            continue;
        }
        auto record = create(id, *config, worker_file, utils_file);
        if (!record) {
            LOG_WARN(log_target, "Ignore function {}, {}", id, record.error());
            continue;
        }
        accepted.emplace_back(id, std::move(record).value());
    }
    return accepted;
}

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace qm::functions
