#include "lumivane/base/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumivane {
namespace {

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
    const std::uint16_t closed = [] {
        const Socket s = Socket::listen("127.0.0.1", 0);
        return s.local_port();
    }();
    try {
        Socket::connect("127.0.0.1", closed);
        FAIL() << "connected to a closed port";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("connect failed: ")) << e.what();
    }
    const Socket taken = Socket::listen("127.0.0.1", 0);
    EXPECT_THROW(Socket::listen("127.0.0.1", taken.local_port()), std::runtime_error);
    EXPECT_THROW(Socket::listen("localhost", 0), std::runtime_error);
}

TEST(Socket, AReadThatWaitsTooLongRaises) {
    const Socket server = Socket::listen("127.0.0.1", 0);
    const Socket client = Socket::connect("127.0.0.1", server.local_port());
    const Socket conn = server.accept();
    conn.set_read_timeout(std::chrono::milliseconds(50));
    std::array<char, 8> buffer;
    EXPECT_THROW(conn.read(buffer), std::runtime_error);
}

}  // namespace
}  // namespace lumivane
