/*
 * Checks the Socket wrapper over TCP on the loopback address: listening on a port the system
 * picks, connecting, accepting, reading until end of stream, writing with a deadline, shutting
 * down the write side, waiting on sockets until a deadline, and read timeouts. Failing calls raise
 * SystemError with a message that starts with the name of the failed system call.
 */
#include "lumivane/base/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "lumivane/base/system_error.h"
#include "tests/support/wait.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

// Reads until read returns 0, which is what the peer's shutdown gives. With 7 bytes a read, 100000
// bytes take over 14000 reads.
std::string read_all(const Socket& s) {
    std::string out;
    std::array<char, 7> buffer;  // small, so that a read never gets everything at once
    while (const std::size_t n = s.read(buffer))
        out.append(buffer.data(), n);
    return out;
}

TEST(Socket, ListensOnAPortTheSystemChoosesAndCarriesBytesBothWays) {
    const Socket server = Socket::listen("127.0.0.1", 0);
    const std::uint16_t port = server.local_port();
    ASSERT_NE(port, 0);
    // Connections wait in the queue before anyone accepts them.
    const Socket client = Socket::connect("127.0.0.1", port);
    // The peer reads everything before replying, so the client must shut down its write side first
    // or both would wait for ever.
    std::thread peer([&] {
        const Socket conn = server.accept();
        const std::string got = read_all(conn);
        conn.write("you said: " + got);
        conn.shutdown_write();
    });
    const std::string big(100000, 'x');
    client.write(big);
    client.shutdown_write();
    EXPECT_EQ(read_all(client), "you said: " + big);
    peer.join();
}

TEST(Socket, FailuresRaiseNamingTheCall) {
    const auto failure = [](const auto& call) -> std::string {
        try {
            call();
        } catch (const SystemError& e) {
            return e.what();
        }
        return "no failure";
    };
    // The port listened on until s went out of scope, so a connect finds nobody there.
    const std::uint16_t closed = [] {
        const Socket s = Socket::listen("127.0.0.1", 0);
        return s.local_port();
    }();
    EXPECT_TRUE(
        failure([&] { Socket::connect("127.0.0.1", closed); }).starts_with("connect failed: "));
    const Socket taken = Socket::listen("127.0.0.1", 0);
    EXPECT_TRUE(failure([&] {
                    Socket::listen("127.0.0.1", taken.local_port());
                }).starts_with("bind failed: "));
    // A name instead of a numeric address raises.
    EXPECT_THROW(Socket::listen("localhost", 0), std::runtime_error);
    // A peer that never reads: the write's time is up once the system holds no more.
    const Socket client = Socket::connect("127.0.0.1", taken.local_port());
    const Socket conn = taken.accept();
    // Nonblocking, so a write can give up at its deadline instead of blocking on full buffers.
    conn.set_nonblocking();
    // The client never reads, so 1 MiB chunks soon fill the system's buffers and a write runs out
    // of its 100 ms.
    const std::string chunk(1 << 20, 'x');
    EXPECT_TRUE(failure([&] {
                    for (int i = 0; i < 1024; ++i)
                        conn.write(chunk, std::chrono::steady_clock::now() + 100ms);
                }).starts_with("send failed: "));
}

TEST(Socket, AWaitEndsAtItsDeadlineHoweverLongAgoThatWas) {
    const auto [ours, theirs] = Socket::pair();
    std::array<Socket::Wait, 1> waits{{{&ours}}};
    // Should the wait go on, a byte sent at last ends it.
    std::atomic<bool> back = false;
    // If a wait ignored a deadline already past, the loop would hang. The byte this thread sends
    // then ends it, and the test fails instead of stalling.
    std::thread rescue([&] {
        if (!testing::eventually([&] { return back.load(); }))
            theirs.write("!", std::chrono::steady_clock::now() + 5s);
    });
    // Deadlines from now back to an hour ago, each of which must return at once with nothing
    // ready.
    for (const std::chrono::milliseconds ago : {0ms, 1ms, 1500ms, 3600000ms}) {
        Socket::wait(waits, std::chrono::steady_clock::now() - ago);
        EXPECT_FALSE(waits[0].ready) << ago.count() << " ms ago";
    }
    back = true;
    rescue.join();
    // No deadline: until a socket is ready.
    theirs.write("!", std::chrono::steady_clock::now() + 5s);
    // time_point::max() means no deadline, and the byte written just before makes the socket
    // ready.
    Socket::wait(waits, std::chrono::steady_clock::time_point::max());
    EXPECT_TRUE(waits[0].ready);
}

TEST(Socket, AReadThatWaitsTooLongRaises) {
    const Socket server = Socket::listen("127.0.0.1", 0);
    const Socket client = Socket::connect("127.0.0.1", server.local_port());
    const Socket conn = server.accept();
    // Nothing is ever sent, so the read must raise once 50 ms pass.
    conn.set_read_timeout(std::chrono::milliseconds(50));
    std::array<char, 8> buffer;
    EXPECT_THROW(conn.read(buffer), std::runtime_error);
}

}  // namespace
}  // namespace lumivane
