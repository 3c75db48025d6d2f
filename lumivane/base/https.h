// One GET over HTTPS, the program's only request to the network (the update check). The server's
// certificate and host name are checked against the system's trusted roots, and redirects are
// followed, but never from HTTPS down to plain HTTP. Each platform file defines https_get: libcurl
// natively, WinHTTP on Windows.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lumivane {

// The body of the answer to a GET of `url` (https, or http for a server on this machine) whose
// only header of the caller's own is User-Agent: `user_agent`; none when the final status lies
// outside 200 to 299 or the exchange fails on the way: name lookup, connecting, the connection,
// TLS or the certificate check, or a wait longer than `timeout`. The time-out bounds connecting
// and each wait for data, not the exchange as a whole.
// Raises std::runtime_error for an address the client cannot use and for an answer it finds
// malformed: a body shorter than its announced length, a header line longer than the client
// allows, and natively a status line that is not HTTP's (WinHTTP cannot tell that from a
// connection closed before any answer, which gives none).
std::optional<std::string> https_get(const std::string& url, const std::string& user_agent,
                                     std::chrono::milliseconds timeout);

}  // namespace lumivane
