// select() takes this many sockets at once (64 unless said before winsock2.h).
#define FD_SETSIZE 1024
#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/os_error.h"
#include "common/socket_calls.h"
#include "common/socket_start.h"
#include "common/text.h"

long last_socket_error() {
    return WSAGetLastError();
}

void clear_socket_error() {
    WSASetLastError(0);
}

std::string socket_error_text(long code) {
    return windows_error_text(static_cast<unsigned long>(code));
}

bool socket_call_interrupted(long code) {
    return code == WSAEINTR;
}

Status start_sockets() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started == 0) return {};
    WSASetLastError(started);
    return Failure{"WSAStartup: " + windows_error_text(static_cast<unsigned long>(started)),
                   started};
}

namespace socket_calls {

namespace {

static_assert(sizeof(Address::bytes) >= sizeof(sockaddr_storage));
static_assert(offsetof(sockaddr_in, sin_port) == PORT_AT &&
              offsetof(sockaddr_in6, sin6_port) == PORT_AT);
static_assert(offsetof(sockaddr_in, sin_addr) == IPV4_HOST_AT &&
              offsetof(sockaddr_in6, sin6_addr) == IPV6_HOST_AT);

SOCKET socket_of(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

const sockaddr* raw(const Address& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

Address address_from(const sockaddr_storage& from, int length) {
    Address address;
    std::memcpy(address.bytes, &from,
                std::min<std::size_t>(static_cast<std::size_t>(length), sizeof address.bytes));
    address.length = length;
    address.ipv6 = from.ss_family == AF_INET6;
    return address;
}

std::string numeric_text(const sockaddr* addr, int length) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return text;
}

}  // namespace

Result<Address> numeric_address(const std::string& ip, int port) {
    if (const Status started = start_sockets(); !started) return started.failure();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(ip.c_str(), nullptr, &hints, &found) != 0 || !found)
        return Failure{"not an IPv4 or IPv6 address: '" + ip + "'"};
    Address address;
    std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
    address.length = static_cast<int>(found->ai_addrlen);
    address.ipv6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    set_port(address, port);
    return address;
}

Result<std::vector<std::string>> resolve(const std::string& host) {
    if (const Status started = start_sockets(); !started)
        return Failure{"cannot resolve '" + host + "': " + started.error()};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        return Failure{"cannot resolve '" + host + "': " + windows_error_text(rc)};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            addresses.push_back(numeric_text(a->ai_addr, static_cast<int>(a->ai_addrlen)));
    freeaddrinfo(found);
    return addresses;
}

ReverseName reverse_name(const Address& address) {
    ReverseName out;
    if (const Status started = start_sockets(); !started) {
        out.reason = "reverse lookup: " + started.error();
        return out;
    }
    wchar_t host[NI_MAXHOST] = {};
    const int rc = GetNameInfoW(reinterpret_cast<const sockaddr*>(address.bytes), address.length,
                                host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD);
    if (rc == 0) {
        out.outcome = ReverseName::Outcome::Named;
        out.name = narrow_utf16(host);
        return out;
    }
    const int code = rc == SOCKET_ERROR ? WSAGetLastError() : rc;
    if (code == WSAHOST_NOT_FOUND || code == WSANO_DATA)
        out.outcome = ReverseName::Outcome::NoName;
    else if (code == WSATRY_AGAIN)
        out.outcome = ReverseName::Outcome::NoAnswer;
    else
        out.reason = "reverse lookup: " + windows_error_text(code);
    return out;
}

const long FAMILY_UNSUPPORTED = WSAEAFNOSUPPORT;

SocketHandle open(bool ipv6, Kind kind) {
    if (!start_sockets()) return NO_SOCKET;
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const int icmp = ipv6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP;
    int type = SOCK_STREAM, protocol = IPPROTO_TCP;
    switch (kind) {
        case Kind::Stream:
            break;
        case Kind::Datagram:
            type = SOCK_DGRAM;
            protocol = IPPROTO_UDP;
            break;
        case Kind::IcmpDatagram:  // Windows has no unprivileged ICMP sockets
            WSASetLastError(WSAESOCKTNOSUPPORT);
            return NO_SOCKET;
        case Kind::IcmpRaw:
            type = SOCK_RAW;
            protocol = icmp;
            break;
    }
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return NO_SOCKET;
    if (kind == Kind::Datagram) {
        // Without this, an ICMP "port unreachable" for one datagram breaks every later receive.
        BOOL report_resets = FALSE;
        DWORD returned = 0;
        WSAIoctl(s, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &returned,
                 nullptr, nullptr);
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    return static_cast<SocketHandle>(s);
}

void close(SocketHandle socket) {
    closesocket(socket_of(socket));
}

void close_listener(SocketHandle socket) {
    closesocket(socket_of(socket));  // also ends a wait on it
}

void make_blocking(SocketHandle socket) {
    u_long off = 0;
    ioctlsocket(socket_of(socket), FIONBIO, &off);
}

bool own_address(SocketHandle socket) {
    // Windows binds a listener's port while closed connections linger in TIME_WAIT without any
    // option; SO_REUSEADDR would let another socket bind the same port and take some of the
    // connections. Exclusive use refuses every later bind of the port, even one with
    // SO_REUSEADDR, while this listener holds it.
    const BOOL on = TRUE;
    return setsockopt(socket_of(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool bind_to(SocketHandle socket, const Address& address) {
    // Windows' IPv6 sockets take IPv6 alone unless told otherwise.
    const DWORD off = 0;
    if (address.ipv6 && setsockopt(socket_of(socket), IPPROTO_IPV6, IPV6_V6ONLY,
                                   reinterpret_cast<const char*>(&off), sizeof off) != 0)
        return false;
    return bind(socket_of(socket), raw(address), address.length) == 0;
}

bool listen_on(SocketHandle socket, int backlog) {
    return listen(socket_of(socket), backlog) == 0;
}

int bound_port(SocketHandle socket) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

Taken accept_one(SocketHandle listener, SocketHandle& connection, PeerAddress& peer, long& code) {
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
    connection = static_cast<SocketHandle>(conn);
    peer = peer_of(address_from(from, len));
    return Taken::Connection;
}

Start start_connect(SocketHandle socket, const Address& address) {
    if (connect(socket_of(socket), raw(address), address.length) == 0) return Start::Connected;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return Start::Pending;
    return error == WSAECONNREFUSED ? Start::Refused : Start::Failed;
}

// select(), not WSAPoll: before Windows 10 2004 WSAPoll never reports a connection that
// failed (a refused port waited out its time-out and read as silent). select() reports one in
// the exception set, as Winsock documents for connect; a connection made is writable. At most
// FD_SETSIZE attempts are looked at per call; the others wait for the next one.
bool wait_for_ends(const std::vector<SocketHandle>& sockets, int ms, std::vector<bool>& ended) {
    ended.assign(sockets.size(), false);
    if (sockets.empty()) return true;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    const std::size_t count = std::min<std::size_t>(sockets.size(), FD_SETSIZE);
    for (std::size_t i = 0; i < count; ++i) {
        FD_SET(socket_of(sockets[i]), &writable);
        FD_SET(socket_of(sockets[i]), &failed);
    }
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &wait) == SOCKET_ERROR) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const SOCKET socket = socket_of(sockets[i]);
        ended[i] = FD_ISSET(socket, &writable) || FD_ISSET(socket, &failed);
    }
    return true;
}

PortAnswer ended_as(SocketHandle socket) {
    int err = 0;
    int len = sizeof err;
    if (getsockopt(socket_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) !=
        0)
        return PortAnswer::None;
    return err == 0                 ? PortAnswer::Accepted
           : err == WSAECONNREFUSED ? PortAnswer::Refused
                                    : PortAnswer::None;
}

int wait(std::vector<Waited>& sockets, long ms) {
    std::vector<WSAPOLLFD> polled;
    polled.reserve(sockets.size());
    for (const Waited& w : sockets)
        polled.push_back(
            {socket_of(w.socket),
             static_cast<SHORT>((w.for_read ? POLLRDNORM : 0) | (w.for_write ? POLLWRNORM : 0)),
             0});
    const int ready =
        WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(ms));
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const SHORT got = ready > 0 ? polled[i].revents : 0;
        const bool trouble = got & (POLLERR | POLLHUP | POLLNVAL);
        sockets[i].readable = sockets[i].for_read && ((got & POLLRDNORM) || trouble);
        sockets[i].writable = sockets[i].for_write && ((got & POLLWRNORM) || trouble);
    }
    return ready == SOCKET_ERROR ? -1 : ready;
}

bool set_io_timeout(SocketHandle socket, long ms) {
    const DWORD value = static_cast<DWORD>(ms);
    const auto* bytes = reinterpret_cast<const char*>(&value);
    return setsockopt(socket_of(socket), SOL_SOCKET, SO_RCVTIMEO, bytes, sizeof value) == 0 &&
           setsockopt(socket_of(socket), SOL_SOCKET, SO_SNDTIMEO, bytes, sizeof value) == 0;
}

void set_buffer_sizes(SocketHandle socket, int receive, int send) {
    setsockopt(socket_of(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive),
               sizeof receive);
    setsockopt(socket_of(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send),
               sizeof send);
}

bool send_multicast_through(SocketHandle socket, std::uint32_t interface_ipv4, int ttl) {
    in_addr via{};
    via.s_addr = htonl(interface_ipv4);
    const DWORD hops = static_cast<DWORD>(ttl);
    return setsockopt(socket_of(socket), IPPROTO_IP, IP_MULTICAST_IF,
                      reinterpret_cast<const char*>(&via), sizeof via) == 0 &&
           setsockopt(socket_of(socket), IPPROTO_IP, IP_MULTICAST_TTL,
                      reinterpret_cast<const char*>(&hops), sizeof hops) == 0;
}

bool allow_broadcast(SocketHandle socket) {
    const BOOL on = TRUE;
    return setsockopt(socket_of(socket), SOL_SOCKET, SO_BROADCAST,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

long receive_some(SocketHandle socket, char* data, std::size_t size) {
    const int n = recv(socket_of(socket), data, static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    const int n = send(socket_of(socket), data, static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long send_to(SocketHandle socket, const Address& to, const void* data, std::size_t size) {
    const int n = sendto(socket_of(socket), static_cast<const char*>(data), static_cast<int>(size),
                         0, raw(to), to.length);
    return n == SOCKET_ERROR ? -1 : n;
}

bool send_queue_full(long code) {
    return code == WSAEWOULDBLOCK || code == WSAENOBUFS;
}

Received receive_from(SocketHandle socket, void* buffer, std::size_t size, std::size_t& got,
                      Address& from) {
    sockaddr_storage sender{};
    int length = sizeof sender;
    const int n = recvfrom(socket_of(socket), static_cast<char*>(buffer), static_cast<int>(size), 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
    if (n == SOCKET_ERROR) {
        const int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK || err == WSAEINTR) return Received::NoneWaiting;
        if (err == WSAECONNRESET || err == WSAEHOSTUNREACH || err == WSAENETUNREACH ||
            err == WSAEMSGSIZE)
            return Received::Skipped;
        return Received::Failed;
    }
    if (sender.ss_family != AF_INET && sender.ss_family != AF_INET6) return Received::Skipped;
    got = static_cast<std::size_t>(n);
    from = address_from(sender, length);
    return Received::Datagram;
}

}  // namespace socket_calls
