/*
 * Runs one blocking GET on a libcurl easy handle and feeds the answer to a Sink. get() keeps a
 * Transfer on its stack, and the header, body and progress callbacks share it. Header lines are
 * gathered first; the head reaches the sink with the first body bytes, or after the transfer when
 * there was no body. A callback that stops the transfer leaves its reason in the Transfer, and
 * get() reads that before curl's own result. get_text() takes the same path with a sink that
 * gathers the body in a string.
 */
#include "thelib/net/http_client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>


namespace qm::http {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

void init_curl_once() {
    // curl_global_init has to finish before a handle is made; with call_once, threads that make
    // their first requests together wait for the one that runs it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state one transfer's callbacks share.
struct Transfer {
    CURL* curl = nullptr;
    Sink* sink = nullptr;
    Head head;
    bool head_delivered = false;
    bool body_refused = false;         // the sink wanted no body: a success
    std::optional<Error> sink_error;   // an error of the sink ends the transfer with it
    long stall_seconds = 60;
    // Counts from the making of the Transfer, so connecting and waiting for the first header line
    // fall under the stall limit too.
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_received = 0;
    bool stalled = false;

    // Delivers the head once; false when the transfer should stop.
    bool deliver_head() {
        if (head_delivered) return !body_refused && !sink_error;
        // Set before the sink is asked, so that on_head runs once even when it fails; later calls
        // answer from the recorded outcome.
        head_delivered = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        char* url = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.url = url;
        auto wanted = sink->on_head(head);
        if (!wanted) {
            sink_error = std::move(wanted).take_error();
            return false;
        }
        // Curl reports a refused body as a write error; this flag lets get() tell it from a
        // failure.
        body_refused = !*wanted;
        return *wanted;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = Clock::now();
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        t->head.fields.clear();  // a new response (after a redirect or an interim answer)
        return n;
    }
    auto colon = line.find(':');
    // The blank line that ends a header block has no colon. It is skipped but still answers n,
    // since another count would make curl abort.
    if (colon == std::string_view::npos) return n;
    // Only the first colon splits: "Date: Mon 10:20:30" gives "Date" and "Mon 10:20:30". A
    // repeated field gets an entry of its own.
    t->head.fields.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                std::string(trim_blanks(line.substr(colon + 1))));
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = Clock::now();
    if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
    if (auto written = t->sink->on_chunk({data, n}); !written) {
        t->sink_error = std::move(written).take_error();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// The connection's socket, closed on exec like every descriptor of ours.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Curl calls this about once a second even when nothing arrives, which is how a silent connection
// is noticed.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    auto now = Clock::now();
    // Tests for any change, not just growth, so a counter that starts over also counts as
    // activity.
    if (received != t->last_received) {
        t->last_received = received;
        t->last_activity = now;
    }
    // With a limit of 60, 59 quiet seconds go on and 60 end the transfer.
    if (now - t->last_activity >= std::chrono::seconds(t->stall_seconds)) {
        t->stalled = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

}  // namespace

Status get(const std::string& url, const Fields& headers, const ClientOptions& options, Sink& sink) {
    QM_CHECK(check_request_headers(headers));
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("Failed to start an HTTP transfer");
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way of sending a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* head = curl_slist_append(list.get(), line.c_str());  // the same list, grown
        if (!head) return fail("Failed to build the HTTP request");
        // Append answers the same first node once the list exists. Resetting to that pointer would
        // free the list still in use, so only the first node is taken over.
        if (!list) list.reset(head);
    }

    Transfer t;
    t.curl = curl.get();
    t.sink = &sink;
    t.stall_seconds = options.limits.stall_seconds;
    char errbuf[CURL_ERROR_SIZE] = {};
    // Taken from the caller's address whatever its letter case: "HTTPS:" also limits redirects to
    // https.
    bool from_https = url.size() >= 6 && equal_ignoring_case(std::string_view(url).substr(0, 6), "https:");

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, from_https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.limits.max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.limits.connect_seconds);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extra_ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_bundle.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quillmarsh");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Curl skips the progress callback by default; without this line a stall would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(c);
    // The recorded reasons come before rc, which would only say that a callback stopped the
    // transfer.
    if (t.sink_error) return std::move(*t.sink_error);
    if (t.body_refused) return {};
    if (t.stalled)
        return fail("The transfer stalled: no data received for " + std::to_string(t.stall_seconds) +
                    " seconds. URL: " + url);
    if (rc != CURLE_OK) {
        // The buffer holds the more exact text when curl wrote one. An HTTP status such as 404 is
        // no curl error and goes to the sink.
        std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        return fail(text);
    }
    // An answer without a body, such as a 204, never reached on_body, so its head is delivered
    // here. After an earlier delivery this changes nothing.
    if (!t.deliver_head() && t.sink_error) return std::move(*t.sink_error);
    return {};
}

namespace {

class TextSink : public Sink {
public:
    TextSink(std::string url, size_t max_bytes) : url_(std::move(url)), max_(max_bytes) {}
    Result<bool> on_head(const Head& head) override {
        if (head.status < 200 || head.status > 299) return fail(status_text(head.status) + ". URL: " + url_);
        return true;
    }
    Status on_chunk(std::span<const char> chunk) override {
        // Compares with the room left, so no sum can overflow: with a maximum of 10 and 7 bytes
        // held, a chunk of 3 fits and one of 4 fails.
        if (chunk.size() > max_ - std::min(max_, text.size()))
            return fail("The answer is larger than " + std::to_string(max_) + " bytes. URL: " + url_);
        text.append(chunk.data(), chunk.size());
        return {};
    }
    std::string text;

private:
    std::string url_;
    size_t max_;
};

}  // namespace

Result<std::string> get_text(const std::string& url, const ClientOptions& options, size_t max_bytes) {
    TextSink sink(url, max_bytes);
    QM_CHECK(get(url, {}, options, sink));
    return std::move(sink.text);
}

}  // namespace qm::http
