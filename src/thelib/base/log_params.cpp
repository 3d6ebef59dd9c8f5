/*
 * Prepares call parameters for the log by masking download headers first and cutting the length
 * afterwards, so the cut never hides JSON from the parser.
 */
#include "thelib/base/log_params.hpp"

#include <fmt/format.h>

namespace qm {

std::string clip_for_log(std::string_view text) {
    if (text.size() <= kMaxLoggedParams) return std::string(text);
    // text[cut] is the first byte left out; a three-byte character starting at 4095 moves cut from
    // 4096 back to 4095.
    size_t cut = kMaxLoggedParams;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("{}...[{} more bytes not logged]", text.substr(0, cut), text.size() - cut);
}

Json redact_params(std::string_view command, const Json& params) {
    if (command != "http.download_file" || !params.is_object()) return params;
    auto it = params.find("headers");
    if (it == params.end() || !it->is_object()) return params;
    Json copy = params;
    for (auto& [key, value] : copy["headers"].items()) value = "***";
    return copy;
}

std::string params_for_log(std::string_view command, std::string_view params_text) {
    if (command == "http.download_file" && params_text.find("headers") != std::string_view::npos) {
        auto parsed = parse_json(params_text);
        if (parsed) return clip_for_log(to_compact(redact_params(command, *parsed)));
        // Unparsed text cannot be masked, so none of it is returned.
        return "<unreadable parameters not logged>";
    }
    return clip_for_log(params_text);
}

}  // namespace qm
