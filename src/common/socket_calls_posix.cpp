#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/os_error.h"
#include "common/socket_calls.h"
#include "common/socket_start.h"

long last_socket_error() {
    return errno;
}

void clear_socket_error() {
    errno = 0;
}

std::string socket_error_text(long code) {
    return errno_text(static_cast<int>(code));
}

bool socket_call_interrupted(long code) {
    return code == EINTR;
}

Status start_sockets() {
    return {};
}

namespace socket_calls {

namespace {

static_assert(sizeof(Address::bytes) >= sizeof(sockaddr_storage));
static_assert(offsetof(sockaddr_in, sin_port) == PORT_AT &&
              offsetof(sockaddr_in6, sin6_port) == PORT_AT);
static_assert(offsetof(sockaddr_in, sin_addr) == IPV4_HOST_AT &&
              offsetof(sockaddr_in6, sin6_addr) == IPV6_HOST_AT);

int fd_of(SocketHandle socket) {
    return static_cast<int>(socket);
}

const sockaddr* raw(const Address& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

Address address_from(const sockaddr_storage& from, socklen_t length) {
    Address address;
    std::memcpy(address.bytes, &from, std::min<std::size_t>(length, sizeof address.bytes));
    address.length = static_cast<int>(length);
    address.ipv6 = from.ss_family == AF_INET6;
    return address;
}

std::string numeric_text(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes =
        addr->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(addr)->sin_addr);
    ::inet_ntop(addr->sa_family, bytes, text, sizeof text);
    return text;
}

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

}  // namespace

Result<Address> numeric_address(const std::string& ip, int port) {
    // The plain forms straight away (a sweep reads one per target); the resolver for the rest,
    // such as a scoped IPv6 address.
    Address address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(address.bytes);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address.bytes);
    if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        address.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        address.length = sizeof(sockaddr_in6);
        address.ipv6 = true;
    }
    if (address.length > 0) {
        set_port(address, port);
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(ip.c_str(), nullptr, &hints, &found) != 0 || !found)
        return Failure{"not an IPv4 or IPv6 address: '" + ip + "'"};
    std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
    address.length = static_cast<int>(found->ai_addrlen);
    address.ipv6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);
    set_port(address, port);
    return address;
}

Result<std::vector<std::string>> resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == EAI_SYSTEM) return Failure{os_error("cannot resolve '" + host + "'")};
    if (rc != 0 || !found) return Failure{"cannot resolve '" + host + "': " + ::gai_strerror(rc)};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            addresses.push_back(numeric_text(a->ai_addr));
    ::freeaddrinfo(found);
    return addresses;
}

ReverseName reverse_name(const Address& address) {
    char host[NI_MAXHOST] = {};
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes),
                                 static_cast<socklen_t>(address.length), host, sizeof host, nullptr,
                                 0, NI_NAMEREQD);
    ReverseName out;
    switch (rc) {
        case 0:
            out.outcome = ReverseName::Outcome::Named;
            out.name = host;
            break;
        case EAI_NONAME:
            out.outcome = ReverseName::Outcome::NoName;
            break;
        case EAI_AGAIN:
            out.outcome = ReverseName::Outcome::NoAnswer;
            break;
        case EAI_SYSTEM:
            out.reason = os_error("reverse lookup");
            break;
        default:
            out.reason = std::string("reverse lookup: ") + ::gai_strerror(rc);
    }
    return out;
}

const long FAMILY_UNSUPPORTED = EAFNOSUPPORT;

SocketHandle open(bool ipv6, Kind kind) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const int icmp = ipv6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    const int flags = SOCK_NONBLOCK | SOCK_CLOEXEC;
    switch (kind) {
        case Kind::Stream:
            return ::socket(family, SOCK_STREAM | flags, 0);
        case Kind::Datagram:
            return ::socket(family, SOCK_DGRAM | flags, 0);
        case Kind::IcmpDatagram:
            return ::socket(family, SOCK_DGRAM | flags, icmp);
        case Kind::IcmpRaw:
            return ::socket(family, SOCK_RAW | flags, icmp);
    }
    errno = EINVAL;
    return NO_SOCKET;
}

void close(SocketHandle socket) {
    ::close(fd_of(socket));
}

void close_listener(SocketHandle socket) {
    // shutdown ends the listening state for every holder at once (a waiting poll keeps the file
    // alive until it returns).
    ::shutdown(fd_of(socket), SHUT_RDWR);
    ::close(fd_of(socket));
}

void make_blocking(SocketHandle socket) {
    const int fd = fd_of(socket);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

bool own_address(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool bind_to(SocketHandle socket, const Address& address) {
    const int off = 0;
    if (address.ipv6 &&
        ::setsockopt(fd_of(socket), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        return false;
    return ::bind(fd_of(socket), raw(address), static_cast<socklen_t>(address.length)) == 0;
}

bool listen_on(SocketHandle socket, int backlog) {
    return ::listen(fd_of(socket), backlog) == 0;
}

int bound_port(SocketHandle socket) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

Taken accept_one(SocketHandle listener, SocketHandle& connection, PeerAddress& peer, long& code) {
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
    peer = peer_of(address_from(from, len));
    return Taken::Connection;
}

Start start_connect(SocketHandle socket, const Address& address) {
    if (::connect(fd_of(socket), raw(address), static_cast<socklen_t>(address.length)) == 0)
        return Start::Connected;
    if (errno == EINPROGRESS) return Start::Pending;
    return errno == ECONNREFUSED ? Start::Refused : Start::Failed;
}

bool wait_for_ends(const std::vector<SocketHandle>& sockets, int ms, std::vector<bool>& ended) {
    std::vector<pollfd> polled;
    polled.reserve(sockets.size());
    for (const SocketHandle socket : sockets) polled.push_back({fd_of(socket), POLLOUT, 0});
    ended.assign(sockets.size(), false);
    if (::poll(polled.data(), polled.size(), ms) < 0) return errno == EINTR;
    for (std::size_t i = 0; i < polled.size(); ++i) ended[i] = polled[i].revents != 0;
    return true;
}

PortAnswer ended_as(SocketHandle socket) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return PortAnswer::None;
    return err == 0              ? PortAnswer::Accepted
           : err == ECONNREFUSED ? PortAnswer::Refused
                                 : PortAnswer::None;
}

int wait(std::vector<Waited>& sockets, long ms) {
    std::vector<pollfd> polled;
    polled.reserve(sockets.size());
    for (const Waited& w : sockets)
        polled.push_back(
            {fd_of(w.socket),
             static_cast<short>((w.for_read ? POLLIN : 0) | (w.for_write ? POLLOUT : 0)), 0});
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(ms));
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const short got = ready > 0 ? polled[i].revents : 0;
        const bool trouble = got & (POLLERR | POLLHUP | POLLNVAL);
        sockets[i].readable = sockets[i].for_read && ((got & POLLIN) || trouble);
        sockets[i].writable = sockets[i].for_write && ((got & POLLOUT) || trouble);
    }
    return ready;
}

bool set_io_timeout(SocketHandle socket, long ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

void set_buffer_sizes(SocketHandle socket, int receive, int send) {
    const int fd = fd_of(socket);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    // Past the system's limit (net.core.wmem_max) only with CAP_NET_ADMIN.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &send, sizeof send) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
}

bool send_multicast_through(SocketHandle socket, std::uint32_t interface_ipv4, int ttl) {
    const in_addr through{htonl(interface_ipv4)};
    return ::setsockopt(fd_of(socket), IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through) ==
               0 &&
           ::setsockopt(fd_of(socket), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
}

bool allow_broadcast(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

long receive_some(SocketHandle socket, char* data, std::size_t size) {
    return ::recv(fd_of(socket), data, size, MSG_DONTWAIT);
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    return ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
}

long send_to(SocketHandle socket, const Address& to, const void* data, std::size_t size) {
    return ::sendto(fd_of(socket), data, size, MSG_NOSIGNAL, raw(to),
                    static_cast<socklen_t>(to.length));
}

bool send_queue_full(long code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS;
}

Received receive_from(SocketHandle socket, void* buffer, std::size_t size, std::size_t& got,
                      Address& from) {
    sockaddr_storage sender{};
    socklen_t length = sizeof sender;
    const ssize_t n = ::recvfrom(fd_of(socket), buffer, size, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Received::NoneWaiting;
        // An ICMP error for an earlier datagram is reported here.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)
            return Received::Skipped;
        return Received::Failed;
    }
    if (sender.ss_family != AF_INET && sender.ss_family != AF_INET6) return Received::Skipped;
    got = static_cast<std::size_t>(n);
    from = address_from(sender, length);
    return Received::Datagram;
}

}  // namespace socket_calls
