#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/socket_calls.h"

namespace socket_calls {

namespace {

// Errors accept(2) passes on from a connection the network already gave up, or from a firewall
// that refused it: the listener itself is fine, so the next one is taken.
bool connection_gone(int err) {
    if (err == EWOULDBLOCK) return true;  // the same number as EAGAIN on Linux, not everywhere
    switch (err) {
        case EAGAIN:
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case EOPNOTSUPP:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

PeerAddress peer_of(const sockaddr_storage& from) {
    if (from.ss_family == AF_INET6)
        return PeerAddress::from_ipv6(
            reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr.s6_addr);
    return ntohl(reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr);
}

int fd_of(Handle socket) {
    return static_cast<int>(socket);
}

}  // namespace

Handle open_stream(bool ipv6) {
    return ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

bool own_address(Handle socket) {
    const int on = 1;
    return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool bind_ipv4(Handle socket, std::uint32_t address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(address);
    return ::bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool bind_ipv6(Handle socket, const Ipv6Bytes& address, int port) {
    const int off = 0;
    if (::setsockopt(fd_of(socket), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(addr.sin6_addr.s6_addr, address.data(), address.size());
    return ::bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool listen_on(Handle socket, int backlog) {
    return ::listen(fd_of(socket), backlog) == 0;
}

int bound_port(Handle socket) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void close_listener(Handle socket) {
    // shutdown takes the socket out of the listening state for every holder at once (a waiting
    // poll keeps the file alive until it returns), so the port is free straight away.
    ::shutdown(fd_of(socket), SHUT_RDWR);
    ::close(fd_of(socket));
}

int wait_readable(Handle socket, long ms) {
    pollfd p{fd_of(socket), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(ms));
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

Taken accept_one(Handle listener, Handle& connection, PeerAddress& peer, long& code) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    const int fd =
        ::accept4(fd_of(listener), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        code = err;
        if (connection_gone(err)) return Taken::Gone;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) return Taken::NoRoom;
        return Taken::Failed;
    }
    connection = fd;
    peer = peer_of(from);
    return Taken::Connection;
}

long receive_some(Handle socket, char* data, std::size_t size) {
    return ::recv(fd_of(socket), data, size, MSG_DONTWAIT);
}

long send_some(Handle socket, const char* data, std::size_t size) {
    return ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
}

}  // namespace socket_calls
