// thelib/net: HTTP transfers, downloads into files, signatures, self-update. May
// include thelib/base, thelib/process, thelib/fs and thelib/archive.
//
// One HTTP GET whose response head and body go to a sink as they arrive.
// Only http and https are fetched, redirects included, and a redirect never
// leads from https down to http; TLS is verified against the system's roots
// (plus an extra CA bundle when one is given). Body chunks are at most
// kChunkBytes, so a transfer holds one chunk in memory whatever its size.
// The call blocks its thread until the transfer ends.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::http {

inline constexpr size_t kChunkBytes = 8192;

struct Limits {
    long max_redirects = 10;
    long connect_seconds = 30;
    // A transfer that receives no byte for this long fails.
    long stall_seconds = 60;
};

struct ClientOptions {
    Limits limits;
    std::string extra_ca_bundle;  // a PEM file; empty: the system's roots only
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Head {
    long status = 0;
    std::string url;  // after redirects
    Fields fields;    // of the final response, in order

    // The first field of that name (case-insensitive), or "".
    std::string field(std::string_view name) const;
    // Response { url: "…", status: 200, headers: {"content-length": "5", …} }
    std::string debug_string() const;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Called once, before the first body byte. Answers whether the body is
    // wanted (false ends the transfer as a success) or an error that ends it.
    virtual Result<bool> on_head(const Head& head) = 0;
    virtual Status on_chunk(std::span<const char> chunk) = 0;
};

// ASCII letters compared without their case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Texts of the request-header checks.
inline constexpr const char* kInvalidHeaderName = "invalid HTTP header name";
inline constexpr const char* kInvalidHeaderValue = "failed to parse header value";

// A name must be an HTTP token; a value may hold no control byte but the tab.
Status check_request_headers(const Fields& headers);

// The standard reason phrase of a status ("Not Found"), or "".
std::string_view reason_phrase(long status);
// "404 Not Found"; just the number when it has no standard phrase.
std::string status_text(long status);

// Sends the GET (headers checked first, before any traffic) and delivers the
// answer to `sink`. Errors: the header texts above, the sink's own errors,
// and the client's texts for everything on the wire.
Status get(const std::string& url, const Fields& headers, const ClientOptions& options, Sink& sink);

// The whole body of a 2xx answer in memory, refused beyond `max_bytes`
// (for small documents such as feeds).
Result<std::string> get_text(const std::string& url, const ClientOptions& options, size_t max_bytes);

}  // namespace qm::http
