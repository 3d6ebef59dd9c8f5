// The settings documents and the application status.
#pragma once

#include <filesystem>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"

namespace qm::config {

// One settings document in memory, tied to its file by category and name. It starts as an empty
// object until load_from_file is called.
class AppConfig {
public:
    AppConfig(std::string category, std::string name)
        : category(std::move(category)), name(std::move(name)), data(Json::object()) {}

    Result<std::filesystem::path> get_file() const;
    Status load_from_file();
    Status save_to_file() const;
    // Returns a copy, which stays valid after the caller releases the lock around the document.
    Json get_all() const { return data; }
    Result<Json> get(const Json& keys) const;
    Result<Json> set_all(const Json& value);
    Result<Json> set(const Json& members);

    std::string category;
    std::string name;
    Json data;
};

struct AppStatus {
    std::string app_version = "unknown";
};

}  // namespace qm::config
