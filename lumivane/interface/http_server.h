// A small HTTP/1.0 server that no client can wear down. A few threads, started once, take turns:
// one at a time waits on every open connection at once (poll, WSAPoll), accepts them and reads each
// request's head, and a POST request's body up to MAX_BODY bytes as its Content-Length announces,
// without ever waiting for one client. A whole request is answered by the thread that found it,
// while another takes over the waiting, or by the next thread free, the favoured requests (those
// of the server's own client) first. A connection whose request came whole then closes; one whose
// client may still be sending has its side ended, and the waiting thread reads what comes until
// the client closes. GET and POST go to the handler; every other method gets 501, and a request
// that cannot be read gets 400, 414, 431 or 505, each with a small error page.
// What a client can hold is bounded, whatever it does: a request still arriving after
// `request_time` is closed without an answer, and one that has come whole but that no thread has
// taken up by then is answered 503; an answer the client does not take within `write_time` is cut
// off; what a client sends after its request is read and dropped until it closes, for at most
// `drain_time` after the answer and 1 MiB. Every connection counts toward `connections`, in
// whichever of these states: beyond them the one idle longest is closed, a whole request waiting
// for a thread then being answered 503, a favoured one only when no other is left. And the system
// holds only a few connections until they are accepted, so that a flood of them slows down to the
// pace the server takes them at.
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
    std::size_t connections = 512;                  // open connections at most, in any state
    std::chrono::milliseconds request_time{10000};  // from the connection to a thread taking it up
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

    // Whether a request comes from the server's own client: such requests are answered before
    // the others that wait for a thread, and are the last to be refused when the server is full.
    // Called on the thread that reads the request; it must be quick and must not raise.
    using Favoured = std::function<bool(const Request&)>;

    // Listening on `host` at `port` (0: a port the system chooses) when it returns, so that
    // connections wait in the queue until `start`. Raises when binding or listening fails.
    HttpServer(std::string_view host, std::uint16_t port, Handler handler, ServerLimits limits = {},
               Favoured favoured = {});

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
