// A small HTTP/1.0 server: a listening socket, an accept loop on a thread of its own and a new
// thread for every connection, which reads one request, has it answered and closes. GET and POST
// go to the handler; every other method gets 501, and a request that cannot be read gets 400, 414,
// 431 or 505, each with a small error page. Every answer carries one Content-Type and one
// Cache-Control line and no Content-Length: the end of the connection ends the body. Nothing is
// logged; a request whose handler raises is closed with what was written so far.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumivane/base/socket.h"
#include "lumivane/interface/http_request.h"

namespace lumivane {

// Header lines in the order they are written: (name, value).
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The standard reason phrase of a status code the server sends ("OK", "Not Found", ...).
std::string_view reason_phrase(int code);

// A moment as HTTP writes it, in UTC: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point t);

// One whole answer: the status line, Server and Date, Content-Type `ctype`, Cache-Control
// "no-store" unless `extra` has a Cache-Control of its own, the lines of `extra` in order, the
// empty line, then `body` byte for byte.
std::string answer_text(int code, std::string_view body, std::string_view ctype,
                        const HeaderLines& extra = {});

// One request being answered: the request, the rest of its connection's bytes (the body), and
// the connection for the answer.
struct Exchange {
    const Request& request;
    ByteReader& body;
    const Socket& connection;
};

class HttpServer {
  public:
    // Answers one GET or POST request on its connection's thread by writing to the connection.
    using Handler = std::function<void(Exchange&)>;

    // Listening on `host` at `port` (0: a port the system chooses) when it returns, so that
    // connections wait in the queue until `start`. Raises when binding or listening fails.
    HttpServer(std::string_view host, std::uint16_t port, Handler handler);

    // Stops accepting and waits for the handlers still running: after it no handler runs. A
    // handler waiting for a client's body waits until the client sends it or ends its side.
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port the server listens on.
    std::uint16_t port() const { return port_; }

    // Runs the accept loop on a detached thread and returns at once; call it once.
    void start();

  private:
    struct Core;
    std::shared_ptr<Core> core_;  // shared with the accept loop and every connection's thread
    std::string host_;
    std::uint16_t port_;
    bool started_ = false;
};

}  // namespace lumivane
