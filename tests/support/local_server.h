// Test support: a plain HTTP server on 127.0.0.1 at a port the system picks, standing in for the
// servers the program talks to (the vendor's site, its own page server). It takes one connection
// at a time, reads the request's head, keeps it, and lets the test's handler answer; the
// connection is closed when the handler returns.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/socket.h"
#include "tests/support/wait.h"

namespace lumivane::testing {

class LocalServer {
  public:
    // Answers a connection whose request head is `request` (empty when none came).
    using Handler = std::function<void(const Socket& connection, const std::string& request)>;

    explicit LocalServer(Handler handler)
        : handler_(std::move(handler)),
          listener_(Socket::listen("127.0.0.1", 0)),
          thread_([this] { serve(); }) {}

    // A server that writes `answer` to every connection.
    explicit LocalServer(std::string answer)
        : LocalServer([answer](const Socket& c, const std::string&) { c.write(answer); }) {}

    ~LocalServer() {
        stopping_ = true;
        try {
            Socket::connect("127.0.0.1", port());  // wakes the accepting thread
        } catch (...) {
        }
        thread_.join();
    }

    std::uint16_t port() const { return listener_.local_port(); }

    std::string url(const std::string& path = "/api/version") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

    // The request heads received so far, in order, once there is one or `wait` has passed.
    std::vector<std::string> requests(std::chrono::milliseconds wait = {}) const {
        std::unique_lock hold(lock_);
        arrived_.wait_for(hold, wait, [this] { return !requests_.empty(); });
        return requests_;
    }

  private:
    void serve() {
        for (;;) {
            const Socket connection = listener_.accept();
            if (stopping_)
                return;
            std::string head;
            try {
                connection.set_read_timeout(std::chrono::seconds(20));
                std::array<char, 512> buffer;
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const std::size_t n = connection.read(buffer);
                    if (n == 0)
                        break;
                    head.append(buffer.data(), n);
                }
                {
                    const std::lock_guard hold(lock_);
                    requests_.push_back(head);
                }
                arrived_.notify_all();
                handler_(connection, head);
            } catch (...) {
                // the client gave up: on to the next connection
            }
        }
    }

    Handler handler_;
    Socket listener_;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::thread thread_;  // last: it uses everything above
};

// An HTTP/1.1 answer with `status` and `body`, announcing the body's length.
inline std::string http_answer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The first line of a request's head.
inline std::string request_line(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

// A small page as the program's page server would send it.
inline const std::string PAGE_ANSWER =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n\r\n"
    "<!DOCTYPE html><html><head><title>Lumivane</title></head><body><p>Lumivane</p></body></html>";

// A handler that never answers: it holds the connection until the client leaves, or for longer
// than any test waits for the client to give up.
inline void never_answer(const Socket& connection, const std::string&) {
    connection.set_read_timeout(2 * PATIENCE);
    std::array<char, 64> buffer;
    while (connection.read(buffer) != 0) {
    }
}

}  // namespace lumivane::testing
