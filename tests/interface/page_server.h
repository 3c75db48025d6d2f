// A stand-in for the program's page server: listens on 127.0.0.1 at a port the system picks,
// keeps the request line of every request, and answers each with a small page; or, made with
// `answer` false, never answers and holds the connection open until the server stops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/socket.h"

namespace lumivane::testing {

class PageServer {
  public:
    explicit PageServer(bool answer = true)
        : listener_(Socket::listen("127.0.0.1", 0)),
          answer_(answer),
          thread_([this] { serve(); }) {}
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer() {
        stopping_ = true;
        try {
            Socket::connect("127.0.0.1", port());  // wakes the accepting thread
        } catch (...) {
        }
        thread_.join();
    }

    std::uint16_t port() const { return listener_.local_port(); }

    // The address of `target` ("/?t=...") on this server.
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port()) + target;
    }

    // The request lines so far, once there is at least one or `limit` has passed.
    std::vector<std::string> requests(std::chrono::milliseconds limit = {}) const {
        std::unique_lock hold(lock_);
        arrived_.wait_for(hold, limit, [this] { return !requests_.empty(); });
        return requests_;
    }

  private:
    void serve() {
        std::vector<Socket> held;
        while (!stopping_) {
            try {
                Socket conn = listener_.accept();
                if (stopping_)
                    break;
                conn.set_read_timeout(std::chrono::seconds(10));
                std::string head;
                char buffer[1024];
                while (head.find("\r\n\r\n") == std::string::npos)
                    if (const std::size_t n = conn.read(buffer); n > 0)
                        head.append(buffer, n);
                    else
                        break;
                {
                    const std::lock_guard hold(lock_);
                    requests_.push_back(head.substr(0, head.find("\r\n")));
                }
                arrived_.notify_all();
                if (!answer_) {
                    held.push_back(std::move(conn));
                    continue;
                }
                conn.write(
                    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                    "Cache-Control: no-store\r\n\r\n"
                    "<!DOCTYPE html><html><head><title>Lumivane</title></head>"
                    "<body><p>Lumivane</p></body></html>");
                conn.shutdown_write();
            } catch (...) {
                // A client that went away; the next one is served.
            }
        }
    }

    Socket listener_;
    bool answer_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::thread thread_;  // last: it starts serving once everything above is ready
};

}  // namespace lumivane::testing
