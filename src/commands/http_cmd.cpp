/*
 * Checks a download request and hands the address, output file, resume choice and headers to the
 * downloader, together with the application's HTTP settings. The checks all come before that call,
 * so a malformed request starts no download.
 */
#include "commands/http_cmd.hpp"

#include "app/app_settings.hpp"
#include "commands/utils.hpp"
#include "thelib/net/download.hpp"

namespace qm::http_cmd {

namespace {

// A header value that is not a text is sent empty; `headers` that is not an
// object sends none.
Result<http::Fields> request_headers(const Json& params) {
    http::Fields fields;
    const Json* headers = param(params, "headers");
    if (!headers || !headers->is_object()) return fields;
    for (const auto& [name, value] : headers->items()) {
        fields.emplace_back(name, value.is_string() ? value.get<std::string>() : std::string());
        // Name and value are checked as one joined text, since a NUL byte in either is enough to
        // refuse the request.
        QM_CHECK(check_no_nul(fields.back().first + fields.back().second, "headers"));
    }
    return fields;
}

}  // namespace

Result<CommandResult> download_file(const Json& params) {
    const Json* url = param(params, "url");
    if (!url || !url->is_string()) return fail("`url` is required");
    QM_CHECK(check_no_nul(url->get_ref<const std::string&>(), "url"));
    QM_TRY(std::string output, get_string_val_from_params({"output_file", "output_path"}, params));
    const Json* resume = param(params, "resume");
    // Only a JSON true turns resuming on; an absent value, the number 1 or the text "true" leaves
    // it off.
    bool resuming = resume && resume->is_boolean() && resume->get<bool>();
    QM_TRY(http::Fields headers, request_headers(params));
    QM_CHECK(download::download_file(app_settings::http_client_options(), url->get<std::string>(), output, resuming,
                                     headers));
    return CommandResult::with_output_path(output, "File downloaded successfully");
}

void register_commands(command_router::HandlerTable& table) { table["http.download_file"] = download_file; }

}  // namespace qm::http_cmd
