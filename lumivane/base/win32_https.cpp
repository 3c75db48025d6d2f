#include <windows.h>
// winhttp.h needs the types of windows.h
#include <winhttp.h>

#include <stdexcept>
#include <string>

#include "lumivane/base/https.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {
namespace {

class Handle {
  public:
    explicit Handle(HINTERNET h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_)
            WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HINTERNET h_;
};

// Errors that say the answer itself is broken, or that the address is, rather than that the
// site could not be reached. ERROR_WINHTTP_INVALID_SERVER_RESPONSE is not one of them: WinHTTP
// gives it for a connection closed before any answer as well as for a status line that is not
// HTTP's.
bool malformed(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
            return true;
        default:
            return false;
    }
}

// The end of a failed call: none when the site could not be reached, else the error.
std::optional<std::string> failed(const std::string& url, DWORD code) {
    if (malformed(code))
        raise_system_error("GET " + url, code);
    return std::nullopt;
}

// A session that takes the proxy the user set up for Windows; where the system has no such kind of
// session (before Windows 8.1), one that takes WinHTTP's own proxy setting.
HINTERNET open_session(const std::wstring& agent) {
    if (HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0))
        return session;
    return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, 0);
}

}  // namespace

std::optional<std::string> https_get(const std::string& url, const std::string& user_agent,
                                     std::chrono::milliseconds timeout) {
    const std::wstring address = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts))
        raise_last_error("WinHttpCrackUrl " + url);
    if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP)
        throw std::runtime_error("GET " + url + " failed: neither https nor http");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    const Handle session(open_session(wide(user_agent)));
    if (!session)
        raise_last_error("WinHttpOpen");
    const int ms = static_cast<int>(timeout.count());
    WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection)
        return failed(url, GetLastError());
    // No accept types: WinHTTP then sends no Accept header, and the request carries no header of
    // ours but the user agent.
    const Handle request(
        WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
        return failed(url, GetLastError());
    // WinHTTP's default already, said here because the check depends on it: a redirect from HTTPS
    // down to plain HTTP is not followed, and its status then ends the exchange.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // The wait for the answer's head has a limit of its own (90 s unless set), which Wine applies
    // in place of the receive time-out.
    DWORD wait = static_cast<DWORD>(ms);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return failed(url, GetLastError());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed(url, GetLastError());
    if (status < 200 || status > 299)
        return std::nullopt;

    std::string body;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &got))
            return failed(url, GetLastError());
        if (got == 0)
            break;
        body.append(buffer, got);
    }
    // WinHTTP ends the body quietly when the server closes the connection early.
    DWORD announced = 0;
    size = sizeof announced;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size,
                            WINHTTP_NO_HEADER_INDEX) &&
        body.size() < announced)
        throw std::runtime_error("GET " + url + " failed: the body ended after " +
                                 std::to_string(body.size()) + " of " + std::to_string(announced) +
                                 " bytes");
    return body;
}

}  // namespace lumivane
