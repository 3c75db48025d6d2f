// The HTTP server's bounds over real connections, with limits small enough to watch them act. The
// routes behind the program's own server are tested in test_server.cpp.
#include "lumivane/interface/http_server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/socket.h"
#include "tests/support/http_client.h"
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

class BoundedServer : public ::testing::Test {
  protected:
    void start(ServerLimits limits, HttpServer::Handler handler = echo) {
        server = std::make_unique<HttpServer>("127.0.0.1", 0, std::move(handler), limits);
        server->start();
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

TEST_F(BoundedServer, BeyondItsConnectionsTheOneIdleLongestIsClosed) {
    // Silent connections stay open here until they are made to go.
    start({.workers = 1, .connections = 4, .request_time = 1h});
    std::vector<Socket> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connect());
    // An answer to the last shows that the server has taken all four; that one then closes.
    clients[3].write("GET /last HTTP/1.0\r\n\r\n");
    ASSERT_EQ(parse_answer(read_to_end(clients[3])).body, "/last ");
    // The first takes its answer and stays, its request followed by a byte that the server reads
    // before it closes: now the one idle for the shortest time.
    clients[0].write("GET /first HTTP/1.0\r\n\r\n.");
    ASSERT_EQ(parse_answer(read_to_end(clients[0])).body, "/first ");
    for (int i = 4; i < 7; ++i)
        clients.push_back(connect());
    // Four open at most: the second and the third went, not the first; the newer three stay.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(read_to_end(clients[i]), "") << i;
    for (std::size_t i = 4; i < 7; ++i) {
        const std::string target = "/client" + std::to_string(i);
        clients[i].write("GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(parse_answer(read_to_end(clients[i])).body, target + " ") << i;
    }
}

TEST_F(BoundedServer, NoClientHoldsAWorkerButWhileItsAnswerIsWritten) {
    start({.workers = 1, .write_time = 300ms, .drain_time = 1h}, [](Exchange& exchange) {
        const std::size_t size = exchange.request.target == "/big" ? 64 << 20 : 1;
        exchange.write(answer_text(200, std::string(size, 'b'), "text/plain"));
    });
    // One says nothing, one takes its answer and neither closes nor stops sending, one asks for
    // more than the connection holds and never reads it.
    const Socket silent = connect();
    const Socket staying = connect();
    staying.write("GET /small HTTP/1.0\r\n\r\nand more");
    std::string first(64, '\0');
    ASSERT_GT(staying.read(first), 0u);
    const Socket not_reading = connect();
    not_reading.write("GET /big HTTP/1.0\r\n\r\n");
    // The one worker is free for another within the write time.
    const Answer a = ask("GET /small HTTP/1.0\r\n\r\n");
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "b");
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
