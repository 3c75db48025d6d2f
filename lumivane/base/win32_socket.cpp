/*
 * Carries out Socket of socket.h over Winsock with IPv4 TCP: listening, connecting, accepting,
 * reading and writing that wait, and a second set of calls for non-blocking sockets that report
 * "not ready" instead of waiting, with WSAPoll to wait on several sockets or for room to write.
 * Winsock starts with the first socket opened. A Socket keeps its SOCKET as the integer handle_,
 * which native casts back at each call. Socket::pair builds a connected pair over loopback with
 * both ends non-blocking and without send delay. Each failure raises a SystemError with Winsock's
 * own code.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/base/socket.h"
#include "lumivane/base/system_error.h"

namespace lumivane {
namespace {

// Socket calls report errors through WSAGetLastError, read here at once before another call can
// change it.
[[noreturn]] void raise_socket_error(std::string_view what) {
    raise_system_error(what, WSAGetLastError());
}

// Winsock is started once, at the first socket, and stays up for the life of the process.
void start_winsock() {
    // A function-local static runs its initializer once even when threads race to it; when
    // WSAStartup fails the exception propagates and the next call tries again.
    static const int started = [] {
        WSADATA data;
        if (const int code = WSAStartup(MAKEWORD(2, 2), &data))
            raise_system_error("WSAStartup", code);
        return 0;
    }();
    (void)started;
}

sockaddr_in address(std::string_view host, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (inet_pton(AF_INET, std::string(host).c_str(), &out.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + std::string(host));
    return out;
}

SOCKET open_socket() {
    start_winsock();
    // Not inheritable: a program this process starts must not keep our connections open.
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        raise_socket_error("socket");
    return s;
}

SOCKET native(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// Turns a deadline into WSAPoll's time-out in milliseconds: -1 waits forever for the maximum time
// point, a passed deadline gives 0 (only look), and the rest rounds up so the wait never ends
// before the deadline, e.g. 2.3 ms left gives 3. The cap of 2^30 keeps it in an int.
int poll_limit(std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max())
        return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

}  // namespace

// Port 0 lets the system choose a free port, which local_port then reports; `queue` is the backlog
// of connections not yet accepted.
Socket Socket::listen(std::string_view host, std::uint16_t port, int queue) {
    Socket s(static_cast<std::intptr_t>(open_socket()));
    const sockaddr_in at = address(host, port);
    // Nobody else may bind our address and port while we listen there.
    const BOOL on = TRUE;
    // Takes effect only when set before bind.
    if (setsockopt(native(s.handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
        raise_socket_error("setsockopt");
    if (bind(native(s.handle_), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        raise_socket_error("bind");
    if (::listen(native(s.handle_), queue) != 0)
        raise_socket_error("listen");
    return s;
}

Socket Socket::connect(std::string_view host, std::uint16_t port) {
    Socket s(static_cast<std::intptr_t>(open_socket()));
    const sockaddr_in at = address(host, port);
    if (::connect(native(s.handle_), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        raise_socket_error("connect");
    return s;
}

// Winsock has no socket pairs: a connection over the loopback address to a listener of our own,
// which takes only the connection that comes from our end.
std::pair<Socket, Socket> Socket::pair() {
    // The listener closes when this call returns, after both ends exist.
    const Socket listener = listen("127.0.0.1", 0);
    Socket ours = connect("127.0.0.1", listener.local_port());
    sockaddr_in at{};
    int size = sizeof at;
    // Our end's own address, to tell its connection apart from any other that reaches the listener
    // first.
    if (getsockname(native(ours.handle_), reinterpret_cast<sockaddr*>(&at), &size) != 0)
        raise_socket_error("getsockname");
    // Connections from elsewhere are accepted and dropped, closing as `theirs` leaves scope, until
    // the one from our end arrives.
    for (;;) {
        Socket theirs = listener.accept();
        sockaddr_in peer{};
        int peer_size = sizeof peer;
        if (getpeername(native(theirs.handle_), reinterpret_cast<sockaddr*>(&peer), &peer_size) ==
                0 &&
            peer.sin_port == at.sin_port && peer.sin_addr.s_addr == at.sin_addr.s_addr) {
            // A byte written goes at once, not after the last one's acknowledgement.
            const BOOL on = TRUE;
            for (const Socket* end : {&ours, &theirs}) {
                // Both ends become non-blocking, so the waiting calls below apply to them.
                end->set_nonblocking();
                if (setsockopt(native(end->handle_), IPPROTO_TCP, TCP_NODELAY,
                               reinterpret_cast<const char*>(&on), sizeof on) != 0)
                    raise_socket_error("setsockopt");
            }
            return {std::move(ours), std::move(theirs)};
        }
    }
}

std::uint16_t Socket::local_port() const {
    sockaddr_in at{};
    int size = sizeof at;
    if (getsockname(native(handle_), reinterpret_cast<sockaddr*>(&at), &size) != 0)
        raise_socket_error("getsockname");
    return ntohs(at.sin_port);
}

// Waits for a connection; one reset while queued is skipped, any other failure raises.
Socket Socket::accept() const {
    for (;;) {
        const SOCKET s = ::accept(native(handle_), nullptr, nullptr);
        if (s != INVALID_SOCKET)
            return Socket(static_cast<std::intptr_t>(s));
        // A connection that was reset while it waited in the queue is no reason to stop.
        if (WSAGetLastError() != WSAECONNRESET)
            raise_socket_error("accept");
    }
}

// Returns 0 once the peer has shut down its sending side. At most 1 GiB per call, so the size fits
// recv's int.
std::size_t Socket::read(std::span<char> buffer) const {
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int n = recv(native(handle_), buffer.data(), want, 0);
    if (n == SOCKET_ERROR)
        raise_socket_error("recv");
    return static_cast<std::size_t>(n);
}

// send may take only part of the bytes; the loop sends the rest until none are left.
void Socket::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int n = send(native(handle_), bytes.data(), chunk, 0);
        if (n == SOCKET_ERROR)
            raise_socket_error("send");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The peer then reads end of stream, while this side can still read.
void Socket::shutdown_write() const {
    if (shutdown(native(handle_), SD_SEND) != 0)
        raise_socket_error("shutdown");
}

// On Windows SO_RCVTIMEO takes a DWORD of milliseconds, and 0 means no limit.
void Socket::set_read_timeout(std::chrono::milliseconds limit) const {
    const DWORD ms = static_cast<DWORD>(limit.count());
    if (setsockopt(native(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms) != 0)
        raise_socket_error("setsockopt");
}

// Afterwards accept, recv and send answer WSAEWOULDBLOCK instead of waiting; accept_waiting,
// read_waiting and the write with a deadline rely on that.
void Socket::set_nonblocking() const {
    u_long on = 1;
    if (ioctlsocket(native(handle_), FIONBIO, &on) != 0)
        raise_socket_error("ioctlsocket");
}

// An empty Socket means no connection waits now.
Socket Socket::accept_waiting() const {
    for (;;) {
        // The new socket has the listening one's properties, its mode that does not wait too.
        const SOCKET s = ::accept(native(handle_), nullptr, nullptr);
        if (s != INVALID_SOCKET)
            return Socket(static_cast<std::intptr_t>(s));
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            return Socket();
        if (error != WSAECONNRESET)
            raise_socket_error("accept");
    }
}

// nullopt when no data has come yet; 0 at end of stream.
std::optional<std::size_t> Socket::read_waiting(std::span<char> buffer) const {
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int n = recv(native(handle_), buffer.data(), want, 0);
    if (n != SOCKET_ERROR)
        return static_cast<std::size_t>(n);
    if (WSAGetLastError() == WSAEWOULDBLOCK)
        return std::nullopt;
    raise_socket_error("recv");
}

// For a non-blocking socket: sends every byte, waiting with WSAPoll for room whenever the send
// buffer is full. Raises WSAETIMEDOUT once the deadline has passed with bytes still unsent.
void Socket::write(std::string_view bytes, std::chrono::steady_clock::time_point deadline) const {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int n = send(native(handle_), bytes.data(), chunk, 0);
        if (n != SOCKET_ERROR) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            raise_socket_error("send");
        if (std::chrono::steady_clock::now() >= deadline)
            raise_system_error("send", WSAETIMEDOUT);  // the peer took too long to read
        // Wakes when the socket can take more bytes, or at the deadline; the loop then tries send
        // again.
        WSAPOLLFD room{native(handle_), POLLWRNORM, 0};
        if (WSAPoll(&room, 1, poll_limit(deadline)) == SOCKET_ERROR)
            raise_socket_error("WSAPoll");
    }
}

// Each entry's ready becomes true when its socket has something to report (room to write for write
// entries, data, a connection or end of stream for the rest, and errors or hang-ups for both) and
// false otherwise, so every entry is overwritten. The vector is per thread and reused so repeated
// waits do not allocate each time.
void Socket::wait(std::span<Wait> sockets, std::chrono::steady_clock::time_point deadline) {
    thread_local std::vector<WSAPOLLFD> fds;
    fds.clear();
    for (const Wait& w : sockets)
        fds.push_back(
            {native(w.socket->handle_), static_cast<short>(w.write ? POLLWRNORM : POLLRDNORM), 0});
    if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), poll_limit(deadline)) == SOCKET_ERROR)
        raise_socket_error("WSAPoll");
    for (std::size_t i = 0; i < sockets.size(); ++i)
        sockets[i].ready = fds[i].revents != 0;
}

// A second close finds INVALID and does nothing; closesocket's result is ignored so close can stay
// noexcept.
void Socket::close() noexcept {
    if (handle_ != INVALID)
        closesocket(native(handle_));
    handle_ = INVALID;
}

}  // namespace lumivane
