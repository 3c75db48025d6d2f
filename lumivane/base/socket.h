// TCP sockets over IPv4, the little that the local HTTP server, its clients and the test servers
// need: blocking ones, and ones that never wait, which one thread watches many of at once. Each
// platform file defines them (POSIX sockets and poll, Winsock and WSAPoll). A failed call raises
// SystemError (system_error.h) naming the call, with the system's error code and message; a
// socket is closed by its destructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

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
    // choose, and listening: connections wait in its queue from the moment this returns, at most
    // `queue` of them (the system may hold fewer). Beyond them the system turns new ones away,
    // and their clients try again a moment later.
    static Socket listen(std::string_view host, std::uint16_t port,
                         int queue = std::numeric_limits<int>::max());

    // A socket connected to `host` (dotted decimal) at `port`.
    static Socket connect(std::string_view host, std::uint16_t port);

    // Two sockets connected to each other, that neither wait: a thread that waits on sockets
    // is woken by a byte written to the other end of one of them.
    static std::pair<Socket, Socket> pair();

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

    // From now on no call on the socket waits; use the calls below.
    void set_nonblocking() const;

    // On a listening socket that does not wait: the next connection of its queue, itself not
    // waiting; an empty Socket when the queue is empty.
    Socket accept_waiting() const;

    // On a socket that does not wait: what has come, at most buffer.size() bytes; none when nothing
    // has come yet, 0 once the peer has ended its side.
    std::optional<std::size_t> read_waiting(std::span<char> buffer) const;

    // On a socket that does not wait: writes all of `bytes`, waiting for room while the peer reads,
    // and raises when `deadline` passes first (a time-out: ETIMEDOUT, WSAETIMEDOUT).
    void write(std::string_view bytes, std::chrono::steady_clock::time_point deadline) const;

    // A socket to wait for and what for. `ready` tells that a call for it will not wait: it can be
    // read (a listening socket: accepted) or written, or it failed or the peer has gone.
    struct Wait {
        const Socket* socket;
        bool write = false;
        bool ready = false;
    };

    // Waits until at least one of `sockets` is ready or `deadline` has come (time_point::max():
    // never), and sets their `ready`. When the deadline has passed already, however long ago, it
    // only looks.
    static void wait(std::span<Wait> sockets, std::chrono::steady_clock::time_point deadline);

    explicit operator bool() const { return handle_ != INVALID; }

    void close() noexcept;

  private:
    static constexpr std::intptr_t INVALID = -1;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_ = INVALID;  // a file descriptor, or a Winsock SOCKET
};

}  // namespace lumivane
