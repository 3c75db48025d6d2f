// Test support: the client side of the local HTTP server's tests. Requests go out as raw bytes and
// answers come back as raw bytes, since those bytes are the contract with the page.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumivane/base/socket.h"

namespace lumivane::testing {

// What came back on one connection.
struct Answer {
    std::string raw;
    int code = 0;  // 0: no answer at all
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& [key, value] : headers) {
            if (key == name)
                out.push_back(value);
        }
        return out;
    }
    std::string value(std::string_view name) const {
        const std::vector<std::string> all = values(name);
        return all.empty() ? "" : all.front();
    }
};

// Everything the peer sends until it ends its side.
inline std::string read_to_end(const Socket& s) {
    std::string out;
    std::array<char, 16384> buffer;
    while (const std::size_t n = s.read(buffer))
        out.append(buffer.data(), n);
    return out;
}

// The status line, the header lines and the body of an answer; a code of 0 when there is none.
inline Answer parse_answer(std::string raw) {
    Answer a;
    a.raw = std::move(raw);
    const std::size_t head_end = a.raw.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return a;
    a.body = a.raw.substr(head_end + 4);
    std::size_t at = 0;
    for (bool first = true; at < head_end; first = false) {
        const std::size_t stop = a.raw.find("\r\n", at);
        const std::string line = a.raw.substr(at, stop - at);
        at = stop + 2;
        if (first) {
            a.status_line = line;
            a.code = std::stoi(line.substr(9, 3));
        } else {
            const std::size_t colon = line.find(": ");
            a.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
    }
    return a;
}

// Sends `request` and reads until the server closes. A server that waits for more than was sent
// makes the read time out and the test fail.
inline Answer talk(std::uint16_t port, std::string_view request) {
    const Socket s = Socket::connect("127.0.0.1", port);
    s.set_read_timeout(std::chrono::seconds(30));
    s.write(request);
    return parse_answer(read_to_end(s));
}

}  // namespace lumivane::testing
