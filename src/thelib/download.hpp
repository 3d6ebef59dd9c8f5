// Downloading one address into a file. The file it replaces is never lost
// to a failed transfer: a fresh download is written to "<destination>.part"
// and put in place (through the replace helper) only when the body is whole.
// Resuming continues "<destination>.part" when it exists, else the
// destination itself, else starts a new ".part"; a server that ignores the
// range and sends the whole file makes the file start over.
#pragma once

#include <filesystem>
#include <string>

#include "thelib/http_client.hpp"
#include "thelib/result.hpp"

namespace qm::download {

// The partial file beside `destination`.
std::filesystem::path part_path_of(const std::filesystem::path& destination);

// Errors: "Failed to create parent directory: " + the system error's debug
// form, the system's texts for file operations, "<status>. URL: <address>"
// for an answer outside 2xx (416 succeeds only when resuming with bytes
// present, or for an empty resource), and the HTTP client's texts.
Status download_file(const http::ClientOptions& client, const std::string& url,
                     const std::filesystem::path& destination, bool resume, const http::Fields& headers);

}  // namespace qm::download
