// A small HTTP/1.0 server that no client can wear down. A few threads, started once, take turns:
// one at a time waits on every open connection at once (poll, WSAPoll), accepts them and reads each
// request's head, and a POST request's body up to MAX_BODY bytes as its Content-Length announces,
// without ever waiting for one client. A whole request is answered by the thread that found it,
// while another takes over the waiting, or by the next thread free. A connection whose request came
// whole then closes; one whose client may still be sending has its side ended, and the waiting
// thread reads what comes until the client closes. GET and POST go to the handler; every other
// method gets 501, and a request that cannot be read gets 400, 414, 431 or 505, each with a small
// error page.
// What a client can hold is bounded: a request still arriving after `request_time` is closed
// without an answer, an answer the client does not take within `write_time` is cut off, a client
// that neither sends nor closes after its answer gets `drain_time`, and beyond `connections` open
// connections the one idle longest is closed.
// Every answer carries one Content-Type and one Cache-Control line and no Content-Length: the end
// of the connection ends the body. Nothing is logged; a request whose handler raises is closed with
// what was written so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumivane/base/os.h"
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

// What one client may hold of the server; the defaults are the program's.
struct ServerLimits {
    std::size_t workers = 8;                        // answers at once; one more thread waits
    std::size_t connections = 512;                  // open connections at most
    std::chrono::milliseconds request_time{10000};  // from the connection to the whole request
    std::chrono::milliseconds write_time{10000};    // for the client to take one write
    std::chrono::milliseconds drain_time{10000};    // after the answer, for the client to close
};

// One request being answered: the request, its body as far as it came (a POST request's up to
// MAX_BODY bytes as its Content-Length announced, nothing for other methods), and the connection
// to write the answer to.
class Exchange {
  public:
    Exchange(const Request& request, ByteReader& body, const Socket& connection,
             std::chrono::milliseconds write_time)
        : request(request), body(body), connection_(connection), write_time_(write_time) {}

    const Request& request;
    ByteReader& body;

    // Writes `bytes` of the answer; raises when the client has not taken them within the
    // server's write time, or has gone.
    void write(std::string_view bytes) const {
        connection_.write(bytes, std::chrono::steady_clock::now() + write_time_);
    }

  private:
    const Socket& connection_;
    std::chrono::milliseconds write_time_;
};

class HttpServer {
  public:
    // Answers one GET or POST request on a worker thread by writing to the exchange.
    using Handler = std::function<void(Exchange&)>;

    // Listening on `host` at `port` (0: a port the system chooses) when it returns, so that
    // connections wait in the queue until `start`. Raises when binding or listening fails.
    HttpServer(std::string_view host, std::uint16_t port, Handler handler,
               ServerLimits limits = {});

    // Stops serving, closes every connection and waits for the handlers still running: after it
    // no handler runs and every thread of the server has ended.
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port the server listens on.
    std::uint16_t port() const { return port_; }

    // Starts the server's threads and returns at once; call it once. Raises when a thread cannot
    // be made. The threads serve until the server is destroyed, or the process ends.
    void start();

  private:
    struct Core;
    std::unique_ptr<Core> core_;
    std::uint16_t port_;
    std::vector<JoinedThread> threads_;  // after core_: they go first
};

}  // namespace lumivane
