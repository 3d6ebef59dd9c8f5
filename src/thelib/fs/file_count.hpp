// Counting folders, regular files and bytes, in total and by extension.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::file_count {

struct FilesCounter {
    uint64_t dir_quantity = 0;
    uint64_t file_quantity = 0;
    uint64_t file_size_sum = 0;
    uint64_t file_type_quantity = 0;
    std::unordered_map<std::string, uint64_t> file_quantity_of_types;
    std::unordered_map<std::string, uint64_t> file_size_of_types;

    void add_file(const std::string& ext, uint64_t size);
    void add(const FilesCounter& other);
    Json to_json() const;
};

// Walks one path (links followed) into the counter. Entries that are neither
// regular files nor folders, dangling links and entries removed while the
// walk runs are passed over; any other system error ends the walk with the
// system's text, ": " and the path's debug form.
Status count_size_and_quantity(const std::string& path, FilesCounter& counter);
// One counter per path keyed by its "~" form, and "total".
Result<Json> count_in_paths(const std::vector<std::string>& paths);

}  // namespace qm::file_count
