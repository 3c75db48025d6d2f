// Blocking TCP sockets over IPv4, the little that the local HTTP server, its clients and the test
// servers need. Each platform file defines them (POSIX sockets, Winsock). Failures raise
// std::runtime_error naming the call, with the system's error code and message; a socket is
// closed by its destructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumivane {

class Socket {
  public:
    Socket() = default;
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = INVALID;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    // A socket bound to the IPv4 address `host` (dotted decimal) at `port`, 0 letting the system
    // choose, and listening: connections wait in its queue from the moment this returns.
    static Socket listen(std::string_view host, std::uint16_t port);

    // A socket connected to `host` (dotted decimal) at `port`.
    static Socket connect(std::string_view host, std::uint16_t port);

    // The port the socket is bound to.
    std::uint16_t local_port() const;

    // Waits for the next connection on a listening socket.
    Socket accept() const;

    // Reads what has come, at most buffer.size() bytes, waiting for at least one; 0 once the peer
    // has ended its side. Raises on a failure, a time-out included.
    std::size_t read(std::span<char> buffer) const;

    // Writes all of `bytes`.
    void write(std::string_view bytes) const;

    // Ends this side of the connection; the peer reads the end of the data.
    void shutdown_write() const;

    // From now on a read that waits longer than `limit` raises; zero waits without a limit.
    void set_read_timeout(std::chrono::milliseconds limit) const;

    explicit operator bool() const { return handle_ != INVALID; }

    void close() noexcept;

  private:
    static constexpr std::intptr_t INVALID = -1;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_ = INVALID;  // a file descriptor, or a Winsock SOCKET
};

}  // namespace lumivane
