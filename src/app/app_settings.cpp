#include "app/app_settings.hpp"

#include <cstdlib>

namespace qm::app_settings {

std::string release_server() {
    std::string value = "https://releases.quillmarsh.app";
    if (const char* env = std::getenv("QUILLMARSH_RELEASE_SERVER"); env && *env) value = env;
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

}  // namespace qm::app_settings
