// Downloading one address into a file. The file it replaces is never lost
// to a failed transfer: a fresh download is written to "<destination>.part"
// and put in place (through the replace helper) only when the body is whole.
// Resuming continues "<destination>.part" when it exists, else the
// destination itself, else starts a new ".part"; a server that ignores the
// range and sends the whole file makes the file start over. A 416 answer
// means the file is whole only when it holds exactly the total its
// "Content-Range: bytes */<total>" names; otherwise the file is downloaded
// afresh, without a range. The ".part" file is never written through a link:
// anything but a regular file at that name is refused, and so is one with
// other names (hard links), which it would write as well. A failed call
// removes a ".part" it made that holds no byte (unless another call has it
// open); one with bytes stays for a resume.
#pragma once

#include <filesystem>
#include <string>

#include "thelib/base/result.hpp"
#include "thelib/net/http_client.hpp"

namespace qm::download {

// The partial file beside `destination`.
std::filesystem::path part_path_of(const std::filesystem::path& destination);

// Errors: "Failed to create parent directory: " + the system error's debug
// form, "The partial download file is not a regular file: <path>", "The
// partial download file has other names (hard links): <path>", the
// system's texts for file operations, "<status>. URL: <address>" for an
// answer outside 2xx (a 416 without a range asked is one unless the resource
// is empty), and the HTTP client's texts.
Status download_file(const http::ClientOptions& client, const std::string& url,
                     const std::filesystem::path& destination, bool resume, const http::Fields& headers);

}  // namespace qm::download
