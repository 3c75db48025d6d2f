// The HTTP server's bounds over real connections, with limits small enough to watch them act. The
// routes behind the program's own server are tested in test_server.cpp.
#include "lumivane/interface/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/socket.h"
#include "tests/support/http_client.h"
#include "tests/support/process_use.h"
#include "tests/support/wait.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::parse_answer;
using testing::read_to_end;

// Answers 200 with the request's target and what came of its body.
void echo(Exchange& exchange) {
    exchange.write(answer_text(200, exchange.request.target + " " + exchange.body.read(1 << 20),
                               "text/plain"));
}

// Holds the handler of every request for "/hold" until it is let go, and answers the others as
// echo does; notes the targets in the order their handlers began.
class Gate {
  public:
    HttpServer::Handler handler() {
        return [this](Exchange& exchange) {
            {
                std::unique_lock hold(lock_);
                handled_.push_back(exchange.request.target);
                if (exchange.request.target == "/hold")
                    opened_.wait(hold, [this] { return open_; });
            }
            echo(exchange);
        };
    }

    // How many handlers have begun.
    std::size_t entered() {
        const std::lock_guard hold(lock_);
        return handled_.size();
    }

    std::vector<std::string> handled() {
        const std::lock_guard hold(lock_);
        return handled_;
    }

    void let_go() {
        const std::lock_guard hold(lock_);
        open_ = true;
        opened_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
    std::vector<std::string> handled_;
};

class BoundedServer : public ::testing::Test {
  protected:
    void start(ServerLimits limits, HttpServer::Handler handler = echo,
               HttpServer::Favoured favoured = {}) {
        server = std::make_unique<HttpServer>("127.0.0.1", 0, std::move(handler), limits,
                                              std::move(favoured));
        server->start();
    }

    // The server goes before the gate, which lets its handlers go first.
    void TearDown() override {
        gate.let_go();
        server.reset();
    }

    // A client whose reads give up after `wait`: a server that never answers nor closes fails
    // the test instead of holding it.
    Socket connect(std::chrono::milliseconds wait = 30s) const {
        Socket s = Socket::connect("127.0.0.1", server->port());
        s.set_read_timeout(wait);
        return s;
    }

    Answer ask(const std::string& request) const {
        const Socket s = connect();
        s.write(request);
        return parse_answer(read_to_end(s));
    }

    Gate gate;
    std::unique_ptr<HttpServer> server;
};

TEST_F(BoundedServer, ARequestStillArrivingWhenItsTimeIsUpIsClosedUnanswered) {
    // Long enough for a whole request to come in time on a loaded machine.
    start({.request_time = 2s});
    const std::string cases[] = {
        "",
        "GET /x HTTP/1.0\r\nHost: a",
        "POST /x HTTP/1.0\r\nContent-Length: 10\r\n\r\n12345",
    };
    for (const std::string& sent : cases) {
        const Socket s = connect();
        s.write(sent);
        EXPECT_EQ(read_to_end(s), "") << sent;
    }
    // The time counts from the connection: a client that keeps sending a byte now and then
    // gains nothing.
    const Socket trickling = connect();
    trickling.set_nonblocking();
    bool closed = false;
    for (int i = 0; i < 1500 && !closed; ++i) {
        try {
            trickling.write(i == 0 ? "GET /x HTTP/1.0\r\nX: " : "a",
                            std::chrono::steady_clock::now() + 5s);
            std::this_thread::sleep_for(20ms);
            std::array<char, 64> buffer;
            if (const std::optional<std::size_t> n = trickling.read_waiting(buffer)) {
                EXPECT_EQ(*n, 0u) << "an answer";
                closed = true;
            }
        } catch (const std::runtime_error&) {
            closed = true;  // reset, its bytes unread
        }
    }
    EXPECT_TRUE(closed);
    // A request that comes in time is answered.
    EXPECT_EQ(ask("POST /x HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}").body, "/x {}");
}

TEST_F(BoundedServer, EveryConnectionGoesWhenItsTimeIsUpHoweverManyThereAre) {
    // Many connections, in batches that the server takes in one right after the other: their
    // times are up a moment apart, and the next may pass while the server gets ready to wait on
    // all the others. Their times are up once all have come, when nothing else would wake the
    // server.
    testing::raise_descriptor_limit();
    start({.request_time = 1s});
    std::vector<Socket> clients;
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 50; ++i) {  // fewer than the system holds for the server
            clients.push_back(connect());
            clients.back().set_nonblocking();
        }
        // Answered once the server has taken the batch.
        ASSERT_EQ(ask("GET /probe HTTP/1.0\r\n\r\n").code, 200);
    }
    std::vector<bool> closed(clients.size());
    const auto all_closed = [&] {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            std::array<char, 16> buffer;
            try {
                closed[i] = closed[i] || clients[i].read_waiting(buffer) == 0u;
            } catch (const std::runtime_error&) {
                closed[i] = true;  // reset
            }
        }
        return std::find(closed.begin(), closed.end(), false) == closed.end();
    };
    EXPECT_TRUE(testing::eventually(all_closed))
        << std::count(closed.begin(), closed.end(), false) << " still open";
}

TEST_F(BoundedServer, AHeadIsBoundedAsAWholeBesidesItsLines) {
    start({});
    // Lines well below their own limit, fewer than the most a head may have, padded to `size`
    // bytes with the empty line that ends the head, or without it.
    const auto head = [](std::size_t size, bool ended) {
        std::string out = "GET /x HTTP/1.0\r\n";
        const std::string end = ended ? "\r\n" : "";
        while (out.size() + end.size() < size) {
            const std::size_t room = size - out.size() - end.size();
            const std::size_t line = std::min<std::size_t>(2000, room);
            out += room - line < 6 ? "X: " + std::string(room - 5, 'a') + "\r\n"
                                   : "X: " + std::string(line - 5, 'a') + "\r\n";
        }
        return out + end;
    };
    ASSERT_EQ(head(MAX_HEAD, true).size(), MAX_HEAD);
    EXPECT_EQ(ask(head(MAX_HEAD, true)).code, 200);
    EXPECT_EQ(ask(head(MAX_HEAD + 1, true)).status_line,
              "HTTP/1.0 431 Request Header Fields Too Large");
    // Refused as soon as that many bytes have come, without waiting for the rest.
    const Socket s = connect();
    s.write(head(MAX_HEAD + 1, false));
    EXPECT_EQ(parse_answer(read_to_end(s)).code, 431);
}

TEST_F(BoundedServer, APostBodyIsReadUpToItsLimitWhateverItsLengthAnnounces) {
    start({});
    const std::string body(MAX_BODY, 'p');
    // The client keeps its side open: a server that waited for the whole body would not answer.
    const Socket s = connect();
    s.write("POST /x HTTP/1.0\r\nContent-Length: 1000000000\r\n\r\n" + body);
    const Answer a = parse_answer(read_to_end(s));
    EXPECT_EQ(a.code, 200);
    EXPECT_TRUE(a.body == "/x " + body) << a.body.size();
}

TEST_F(BoundedServer, ALongAnswerArrivesWholeWhenTheClientSentMoreThanWasRead) {
    // Closing on bytes unread would reset the connection and drop what is still on its way.
    const std::string big(4 << 20, 'b');
    start({}, [&](Exchange& exchange) {
        exchange.write(answer_text(200, big, "application/octet-stream"));
    });
    const std::string longer(MAX_BODY + 100000, 'p');
    const std::string cases[] = {
        "POST /x HTTP/1.0\r\nContent-Length: " + std::to_string(longer.size()) + "\r\n\r\n" +
            longer,
        "POST /x HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}" + std::string(20000, 'x'),
    };
    for (const std::string& request : cases) {
        const Answer a = ask(request);
        EXPECT_EQ(a.code, 200) << request.substr(0, 40);
        EXPECT_TRUE(a.body == big) << a.body.size();
    }
}

TEST_F(BoundedServer, BeyondItsConnectionsTheOneIdleLongestIsClosed) {
    // Silent connections stay open here until they are made to go.
    start({.workers = 1, .connections = 5, .request_time = 1h});
    std::vector<Socket> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(connect());
    // An answer to the last shows that the server has taken all five; that one then closes.
    clients[4].write("GET /last HTTP/1.0\r\n\r\n");
    ASSERT_EQ(parse_answer(read_to_end(clients[4])).body, "/last ");
    // The first sends the start of a request, and the fourth takes its answer and stays, its
    // request followed by a byte that the server reads before it closes: these two are now the
    // ones idle for the shortest time, the server having read what the first sent by the time
    // the fourth is answered.
    clients[0].write("GET /first HTTP/1.0\r\n");
    clients[3].write("GET /fourth HTTP/1.0\r\n\r\n.");
    ASSERT_EQ(parse_answer(read_to_end(clients[3])).body, "/fourth ");
    for (int i = 5; i < 8; ++i)
        clients.push_back(connect());
    // Five open at most: the second and the third went, not the first; the newer three stay.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(read_to_end(clients[i]), "") << i;
    clients[0].write("\r\n");
    EXPECT_EQ(parse_answer(read_to_end(clients[0])).body, "/first ");
    for (std::size_t i = 5; i < 8; ++i) {
        const std::string target = "/client" + std::to_string(i);
        clients[i].write("GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(parse_answer(read_to_end(clients[i])).body, target + " ") << i;
    }
}

TEST_F(BoundedServer, BeyondItsConnectionsRequestsWaitingForAThreadGoTheFavouredLast) {
    // One thread answers, one waits on the connections, and the cap counts every connection.
    start({.workers = 1, .connections = 4, .request_time = 1h}, gate.handler(),
          [](const Request& request) { return request.target == "/own"; });
    const Socket held = connect();
    held.write("GET /hold HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(testing::eventually([&] { return gate.entered() == 1; }));
    // While the one thread that answers is held, a favoured request and then six others: beyond
    // the four connections, those that have waited longest go at once (refused, or closed if
    // they are still arriving), all but the favoured one.
    const Socket own = connect();
    own.write("GET /own HTTP/1.0\r\n\r\n");
    std::vector<Socket> others;
    for (int i = 0; i < 6; ++i) {
        others.push_back(connect());
        others.back().write("GET /other" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
        others.back().set_nonblocking();
    }
    std::vector<std::string> came(others.size());
    std::vector<bool> ended(others.size());  // closed or reset
    const auto gone = [&] {
        for (std::size_t i = 0; i < others.size(); ++i) {
            std::array<char, 4096> buffer;
            try {
                while (!ended[i]) {
                    const std::optional<std::size_t> read = others[i].read_waiting(buffer);
                    if (!read)
                        break;
                    ended[i] = *read == 0;
                    came[i].append(buffer.data(), *read);
                }
            } catch (const std::runtime_error&) {
                ended[i] = true;
            }
        }
        return std::ranges::count(ended, true);
    };
    ASSERT_TRUE(testing::eventually([&] { return gone() == 4; })) << gone() << " gone";
    for (const std::string& answer : came) {
        EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.0 503 Service Unavailable\r\n"))
            << answer;
    }
    gate.let_go();
    EXPECT_EQ(parse_answer(read_to_end(own)).body, "/own ");
    EXPECT_EQ(parse_answer(read_to_end(held)).body, "/hold ");
    // The two left are answered, after the favoured one.
    ASSERT_TRUE(testing::eventually([&] { return gate.entered() == 4; }));
    EXPECT_EQ(gate.handled()[1], "/own");
}

TEST_F(BoundedServer, AWholeRequestNoThreadTakesUpInTimeIsRefused) {
    start({.workers = 1, .request_time = 300ms}, gate.handler());
    const Socket held = connect();
    held.write("GET /hold HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(testing::eventually([&] { return gate.entered() == 1; }));
    const Socket waiting = connect();
    waiting.write("GET /waiting HTTP/1.0\r\n\r\n");
    EXPECT_EQ(parse_answer(read_to_end(waiting)).code, 503);
    gate.let_go();
    EXPECT_EQ(parse_answer(read_to_end(held)).body, "/hold ");
}

TEST_F(BoundedServer, NoClientHoldsAThreadButWhileItsAnswerIsWritten) {
    std::atomic<int> big = 0;
    start({.workers = 1, .write_time = 300ms, .drain_time = 1h}, [&](Exchange& exchange) {
        exchange.write(answer_text(200, "b", "text/plain"));
        if (exchange.request.target == "/big") {
            ++big;
            // Far more than the system holds for a client that does not read.
            const std::string more(1 << 20, 'b');
            for (int i = 0; i < 1024; ++i)
                exchange.write(more);
        }
    });
    // One says nothing, one takes its answer and neither closes nor stops sending, and two ask for
    // more than the connection holds and never read it: each holds one of the server's two
    // threads until its write time is up.
    const Socket silent = connect();
    const Socket staying = connect();
    staying.write("GET /small HTTP/1.0\r\n\r\nand more");
    std::string first(64, '\0');
    ASSERT_GT(staying.read(first), 0u);
    std::vector<Socket> not_reading;
    for (int i = 0; i < 2; ++i) {
        not_reading.push_back(connect());
        not_reading.back().write("GET /big HTTP/1.0\r\n\r\n");
    }
    ASSERT_TRUE(testing::eventually([&] { return big == 2; }));
    // A thread is free for another within the write time, long before a read here gives up.
    const Socket s = connect(15s);
    s.write("GET /small HTTP/1.0\r\n\r\n");
    const Answer a = parse_answer(read_to_end(s));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "b");
}

TEST_F(BoundedServer, AfterItsAnswerAClientIsReadForALimitedTimeAndAmount) {
    const auto answered_and_staying = [&] {
        Socket s = connect();
        s.write("GET /x HTTP/1.0\r\n\r\nmore");  // bytes after the request: it is drained
        EXPECT_EQ(parse_answer(read_to_end(s)).body, "/x ");
        s.set_nonblocking();
        return s;
    };
    // Whether the server has closed the connection: a byte sent then is refused, and the next
    // write fails.
    const auto gone = [](const Socket& s) {
        try {
            s.write("x", std::chrono::steady_clock::now() + 5s);
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    };
    {
        // A client that sends on and on is closed once it has sent 1 MiB after its answer.
        start({.drain_time = 1h});
        const Socket s = answered_and_staying();
        const std::string chunk(64 << 10, 'm');
        std::size_t sent = 0;
        try {
            for (; sent < (64u << 20); sent += chunk.size())
                s.write(chunk, std::chrono::steady_clock::now() + 30s);
        } catch (const std::runtime_error&) {
        }
        EXPECT_LT(sent, 64u << 20) << "all of it read and dropped";
    }
    {
        // A client that sends nothing and stays is closed after the drain time.
        start({.drain_time = 200ms});
        const Socket s = answered_and_staying();
        EXPECT_TRUE(testing::eventually([&] { return gone(s); }));
    }
}

TEST_F(BoundedServer, StoppingClosesEveryConnectionAndWaitsForTheHandlers) {
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    start({}, [&](Exchange& exchange) {
        entered = true;
        std::this_thread::sleep_for(300ms);
        exchange.write(answer_text(200, "late", "text/plain"));
        finished = true;
    });
    const Socket silent = connect();
    const Socket half = connect();
    half.write("GET /x HTTP/1.0\r\n");
    const Socket asking = connect();
    asking.write("GET /x HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(testing::eventually([&] { return entered.load(); }));
    server.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(parse_answer(read_to_end(asking)).body, "late");
    EXPECT_EQ(read_to_end(silent), "");
    EXPECT_EQ(read_to_end(half), "");
}

TEST(HttpDate, WritesTheMomentInUtcWithItsWeekday) {
    using namespace std::chrono;
    const struct {
        sys_seconds at;
        const char* text;
    } cases[] = {
        {sys_days{1994y / November / 6} + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {sys_days{1970y / January / 1}, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {sys_days{2000y / February / 29} + 23h + 59min + 59s, "Tue, 29 Feb 2000 23:59:59 GMT"},
        {sys_days{2038y / January / 19} + 3h + 14min + 8s, "Tue, 19 Jan 2038 03:14:08 GMT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http_date(c.at + 999ms), c.text);
}

}  // namespace
}  // namespace lumivane
