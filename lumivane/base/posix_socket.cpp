/*
 * Implements Socket with POSIX calls. It makes IPv4 TCP sockets through socket, bind, listen and
 * connect, and a non-blocking AF_UNIX pair for wake-ups. Blocking calls wait in the system. The
 * non-blocking calls report "would wait" as an empty Socket or nullopt, or wait with poll up to a
 * deadline. Calls that a signal can interrupt retry on EINTR, and other failures raise
 * SystemError. poll_limit turns a steady_clock deadline into poll's millisecond time-out for the
 * deadline write and for wait.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/base/os.h"
#include "lumivane/base/socket.h"
#include "lumivane/base/system_error.h"

namespace lumivane {
namespace {

sockaddr_in address(std::string_view host, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // host is copied because inet_pton needs a NUL-terminated string. Only a return of 1 means a
    // valid dotted-decimal address, so names are rejected.
    if (inet_pton(AF_INET, std::string(host).c_str(), &out.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + std::string(host));
    return out;
}

int open_socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        raise_last_error("socket");
    return fd;
}

bool would_wait() {
    // POSIX lets EAGAIN and EWOULDBLOCK be different values, so both are checked.
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// The time-out in milliseconds for a wait until `deadline`: none for time_point::max(), 0 once it
// has passed.
int poll_limit(std::chrono::steady_clock::time_point deadline) {
    // poll takes -1 as "no limit".
    if (deadline == std::chrono::steady_clock::time_point::max())
        return -1;
    // Rounding up keeps poll from returning before the deadline: 0.3 ms left gives 1 ms, not a
    // zero time-out that would spin.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives 0, so poll only looks. The cap of 1<<30 ms keeps a far
    // deadline within int.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

}  // namespace

Socket Socket::listen(std::string_view host, std::uint16_t port, int queue) {
    Socket s(open_socket());
    const sockaddr_in at = address(host, port);
    // A port of ours that a closed connection still holds in TIME_WAIT may be bound again.
    const int on = 1;
    // Set before bind, since the option only matters when the address is bound.
    if (::setsockopt(static_cast<int>(s.handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        raise_last_error("setsockopt");
    if (::bind(static_cast<int>(s.handle_), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        raise_last_error("bind");
    if (::listen(static_cast<int>(s.handle_), queue) != 0)
        raise_last_error("listen");
    return s;
}

Socket Socket::connect(std::string_view host, std::uint16_t port) {
    Socket s(open_socket());
    const sockaddr_in at = address(host, port);
    int result;
    do {
        result = ::connect(static_cast<int>(s.handle_), reinterpret_cast<const sockaddr*>(&at),
                           sizeof at);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        raise_last_error("connect");
    return s;
}

std::pair<Socket, Socket> Socket::pair() {
    int ends[2];
    // Both ends are created non-blocking and close-on-exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        raise_last_error("socketpair");
    return {Socket(ends[0]), Socket(ends[1])};
}

std::uint16_t Socket::local_port() const {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&at), &size) != 0)
        raise_last_error("getsockname");
    // After listen with port 0, this gives the port the system chose. ntohs turns it from network
    // byte order.
    return ntohs(at.sin_port);
}

Socket Socket::accept() const {
    for (;;) {
        // The peer's address is not asked for. SOCK_CLOEXEC keeps the new descriptor out of child
        // processes.
        const int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return Socket(fd);
        // A connection that was reset while it waited in the queue is no reason to stop.
        if (errno != EINTR && errno != ECONNABORTED)
            raise_last_error("accept");
    }
}

std::size_t Socket::read(std::span<char> buffer) const {
    for (;;) {
        // When a read time-out passes, recv fails with EAGAIN or EWOULDBLOCK, not EINTR, and so
        // raises.
        const ssize_t n = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            raise_last_error("recv");
    }
}

void Socket::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone is an error to raise, not a signal that ends us.
        const ssize_t n =
            ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise_last_error("send");
        }
        // send may take only part of the bytes, so the loop drops what went out and sends the
        // rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Socket::shutdown_write() const {
    if (::shutdown(static_cast<int>(handle_), SHUT_WR) != 0)
        raise_last_error("shutdown");
}

void Socket::set_read_timeout(std::chrono::milliseconds limit) const {
    timeval tv{};
    // For example, 1500 ms gives tv_sec 1 and tv_usec 500000. Zero for both leaves reads without a
    // limit.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    if (::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        raise_last_error("setsockopt");
}

void Socket::set_nonblocking() const {
    const int fd = static_cast<int>(handle_);
    // The current flags are read first so that the other status flags stay as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        raise_last_error("fcntl");
}

Socket Socket::accept_waiting() const {
    for (;;) {
        const int fd =
            ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return Socket(fd);
        // An empty Socket, false when tested, means no connection is waiting.
        if (would_wait())
            return Socket();
        if (errno != EINTR && errno != ECONNABORTED)
            raise_last_error("accept");
    }
}

std::optional<std::size_t> Socket::read_waiting(std::span<char> buffer) const {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (would_wait())
            return std::nullopt;
        if (errno != EINTR)
            raise_last_error("recv");
    }
}

void Socket::write(std::string_view bytes, std::chrono::steady_clock::time_point deadline) const {
    while (!bytes.empty()) {
        const ssize_t n =
            ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            // After progress it tries send again at once, polling only once send would wait.
            continue;
        }
        if (errno == EINTR)
            continue;
        if (!would_wait())
            raise_last_error("send");
        // Checked only after send would wait, so bytes that fit are still sent after the deadline
        // has passed.
        if (std::chrono::steady_clock::now() >= deadline)
            raise_system_error("send", ETIMEDOUT);  // the peer took too long to read
        pollfd room{static_cast<int>(handle_), POLLOUT, 0};
        // Whether poll finds room, reaches the deadline or is interrupted, the loop goes back to
        // send, which either makes progress or reaches the deadline check.
        if (::poll(&room, 1, poll_limit(deadline)) < 0 && errno != EINTR)
            raise_last_error("poll");
    }
}

void Socket::wait(std::span<Wait> sockets, std::chrono::steady_clock::time_point deadline) {
    // Each thread keeps its own vector, whose capacity survives between calls, so a wait allocates
    // only when given more sockets than before.
    thread_local std::vector<pollfd> fds;
    fds.clear();
    for (const Wait& w : sockets) {
        // fds[i] belongs to sockets[i] by position, which the loop below relies on.
        fds.push_back({static_cast<int>(w.socket->handle_),
                       static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
    }
    // An interrupted poll returns without raising, and the flags are then read from whatever
    // revents poll left.
    if (::poll(fds.data(), fds.size(), poll_limit(deadline)) < 0 && errno != EINTR)
        raise_last_error("poll");
    for (std::size_t i = 0; i < sockets.size(); ++i)
        sockets[i].ready = fds[i].revents != 0;
}

void Socket::close() noexcept {
    // Resetting to INVALID makes a second close, or the destructor after close, do nothing. A
    // failing ::close is not reported.
    if (handle_ != INVALID)
        ::close(static_cast<int>(handle_));
    handle_ = INVALID;
}

}  // namespace lumivane
