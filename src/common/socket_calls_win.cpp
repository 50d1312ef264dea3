#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "common/socket_calls.h"
#include "common/socket_start.h"

namespace socket_calls {

namespace {

SOCKET socket_of(Handle socket) {
    return static_cast<SOCKET>(socket);
}

PeerAddress peer_of(const sockaddr_storage& from) {
    if (from.ss_family == AF_INET6)
        return PeerAddress::from_ipv6(
            reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr.s6_addr);
    return ntohl(reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr);
}

}  // namespace

Handle open_stream(bool ipv6) {
    if (!start_sockets()) return -1;
    SOCKET s = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    return static_cast<Handle>(s);
}

bool own_address(Handle socket) {
    // Windows binds a listener's port while closed connections linger in TIME_WAIT without any
    // option; SO_REUSEADDR would let another socket bind the same port and take some of the
    // connections. Exclusive use refuses every later bind of the port, even one with
    // SO_REUSEADDR, while this listener holds it.
    const BOOL on = TRUE;
    return setsockopt(socket_of(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool bind_ipv4(Handle socket, std::uint32_t address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(address);
    return bind(socket_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool bind_ipv6(Handle socket, const Ipv6Bytes& address, int port) {
    // Windows' IPv6 sockets take IPv6 alone unless told otherwise.
    const DWORD off = 0;
    if (setsockopt(socket_of(socket), IPPROTO_IPV6, IPV6_V6ONLY,
                   reinterpret_cast<const char*>(&off), sizeof off) != 0)
        return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<u_short>(port));
    std::memcpy(addr.sin6_addr.s6_addr, address.data(), address.size());
    return bind(socket_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool listen_on(Handle socket, int backlog) {
    return listen(socket_of(socket), backlog) == 0;
}

int bound_port(Handle socket) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void close_listener(Handle socket) {
    closesocket(socket_of(socket));  // also ends a WSAPoll waiting on it
}

int wait_readable(Handle socket, long ms) {
    WSAPOLLFD p{socket_of(socket), POLLRDNORM, 0};
    const int ready = WSAPoll(&p, 1, static_cast<INT>(ms));
    return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

Taken accept_one(Handle listener, Handle& connection, PeerAddress& peer, long& code) {
    sockaddr_storage from{};
    int len = sizeof from;
    SOCKET conn = accept(socket_of(listener), reinterpret_cast<sockaddr*>(&from), &len);
    if (conn == INVALID_SOCKET) {
        code = WSAGetLastError();
        // A connection the peer or the network gave up before it was taken.
        if (code == WSAEWOULDBLOCK || code == WSAECONNRESET || code == WSAEINTR ||
            code == WSAENETDOWN || code == WSAECONNREFUSED)
            return Taken::Gone;
        if (code == WSAEMFILE || code == WSAENOBUFS) return Taken::NoRoom;
        return Taken::Failed;
    }
    u_long blocking = 0;  // an accepted socket inherits non-blocking mode on Windows
    ioctlsocket(conn, FIONBIO, &blocking);
    SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
    connection = static_cast<Handle>(conn);
    peer = peer_of(from);
    return Taken::Connection;
}

long receive_some(Handle socket, char* data, std::size_t size) {
    const int n = recv(socket_of(socket), data, static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long send_some(Handle socket, const char* data, std::size_t size) {
    const int n = send(socket_of(socket), data, static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

}  // namespace socket_calls
