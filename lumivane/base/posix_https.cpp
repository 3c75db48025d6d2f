#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lumivane/base/ascii_case.h"
#include "lumivane/base/https.h"

namespace lumivane {
namespace {

using Clock = std::chrono::steady_clock;

// What one exchange has received, and when it last saw a sign of life from the server.
struct Exchange {
    explicit Exchange(std::chrono::milliseconds limit) : timeout(limit) {}

    std::chrono::milliseconds timeout;
    Clock::time_point heard = Clock::now();
    std::string body;

    void hear() { heard = Clock::now(); }
};

std::size_t on_header(char*, std::size_t size, std::size_t n, void* user) {
    static_cast<Exchange*>(user)->hear();
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.hear();
    exchange.body.append(data, size * n);
    return size * n;
}

// A new connection (the first, or one after a redirect) starts a new wait for the answer.
int on_connected(void* user, char*, char*, int, int) {
    static_cast<Exchange*>(user)->hear();
    return CURL_PREREQFUNC_OK;
}

// libcurl's own limits count whole seconds of low speed; this ends the exchange once a single wait
// for data has taken longer than the time-out. libcurl calls it at least once a second, and more
// often while data flows.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& exchange = *static_cast<const Exchange*>(user);
    return Clock::now() - exchange.heard > exchange.timeout ? 1 : 0;
}

bool secure(std::string_view url) {
    constexpr std::string_view scheme = "https:";
    return equal_ignoring_case(url.substr(0, scheme.size()), scheme);
}

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Errors that say the answer itself is broken, or that the address is, rather than that the
// site could not be reached.
bool malformed(CURLcode code, long status) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_OUT_OF_MEMORY:  // also libcurl's answer to a header line over its length limit
            return true;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Without any status: the answer began with something other than an HTTP status line,
            // or the address has a scheme other than http and https. After a redirect it is the
            // refused step from HTTPS down to plain HTTP, a failure like any other.
            return status == 0;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> https_get(const std::string& url, const std::string& user_agent,
                                     std::chrono::milliseconds timeout) {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK)
        throw std::runtime_error(std::string("curl_global_init failed: ") +
                                 curl_easy_strerror(ready));
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl)
        throw std::runtime_error("curl_easy_init failed");
    // libcurl sends "Accept: */*" unless told otherwise; the request carries no header of ours
    // but the user agent.
    const std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, "Accept:"));
    if (!headers)
        throw std::runtime_error("curl_slist_append failed");
    Exchange exchange{timeout};
    char error[CURL_ERROR_SIZE] = "";

    CURL* const c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // libcurl's default would follow a redirect from HTTPS to plain HTTP, where anyone on the
    // way could answer. An address in plain HTTP (a server on this machine) has nothing to lose.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure(url) ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        if (malformed(code, status))
            throw std::runtime_error("GET " + url + " failed: " +
                                     (*error ? std::string(error) : curl_easy_strerror(code)));
        return std::nullopt;
    }
    if (status < 200 || status > 299)
        return std::nullopt;
    return std::move(exchange.body);
}

}  // namespace lumivane
