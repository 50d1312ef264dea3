#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "agent/agent_socket.h"
#include "common/os_error.h"

Result<std::shared_ptr<AgentListener>> AgentListener::open(const std::string& host, int port,
                                                           int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return Failure{"cannot listen on '" + host + "': not an IPv4 address"};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Failure{os_error("cannot create the listening socket"), errno};
    const int on = 1;
    const auto fail = [fd](const std::string& what) {
        const int err = errno;
        Failure failure{os_error(what), err};
        ::close(fd);
        return failure;
    };
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail("cannot set address reuse");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot bind " + host + ":" + std::to_string(port));
    if (::listen(fd, backlog) != 0)
        return fail("cannot listen on " + host + ":" + std::to_string(port));
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return std::shared_ptr<AgentListener>(new AgentListener(fd, ntohs(addr.sin_port)));
}

AgentListener::~AgentListener() {
    close();
}

void AgentListener::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // shutdown takes the socket out of the listening state for every holder at once (a waiting
    // poll keeps the file alive until it returns), so the port is free straight away.
    ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
    ::close(static_cast<int>(fd_));
}

namespace {

// Errors accept(2) passes on from a connection the network already gave up, or from a firewall
// that refused it: the listener itself is fine, so the next one is taken.
bool connection_gone(int err) {
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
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

AgentListener::Accepted AgentListener::accept(std::chrono::milliseconds timeout, TcpConnection& out,
                                              std::uint32_t& peer, std::string& reason) {
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Accepted::Closed;
        fd = static_cast<int>(fd_);
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    const int poll_error = errno;
    // The number may have been closed and reused meanwhile: look again before accepting.
    std::lock_guard lock(mutex_);
    if (closed_) return Accepted::Closed;
    if (ready < 0 && poll_error != EINTR) {
        reason = "waiting for connections failed: " + errno_text(poll_error);
        return Accepted::Failed;
    }
    if (ready <= 0) return Accepted::TimedOut;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (conn < 0) {
        const int err = errno;
        if (connection_gone(err)) return Accepted::TimedOut;
        reason = "accepting a connection failed: " + errno_text(err);
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            return Accepted::NoRoom;
        return Accepted::Failed;
    }
    out = TcpConnection(conn);
    peer = ntohl(from.sin_addr.s_addr);
    return Accepted::Connection;
}

Result<std::string> receive_once(const TcpConnection& conn, std::size_t limit,
                                 std::chrono::milliseconds timeout) {
    const int fd = static_cast<int>(conn.native());
    // Waiting in poll rather than on a receive time limit: the same on every system.
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Failure{os_error("waiting to receive failed"), errno};
    if (ready == 0)
        return Failure{"nothing arrived within " + std::to_string(timeout.count()) + " ms",
                       RECEIVE_TIMED_OUT};
    std::string bytes(limit, '\0');
    ssize_t n;
    do {
        n = ::recv(fd, bytes.data(), limit, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Failure{os_error("receive failed"), errno};
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

Status send_all(const TcpConnection& conn, std::string_view bytes,
                std::chrono::milliseconds timeout) {
    if (!set_socket_io_timeout(conn.native(), timeout))
        return Failure{os_error("cannot set the send time limit"), errno};
    while (!bytes.empty()) {
        const ssize_t n =
            ::send(static_cast<int>(conn.native()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure{os_error("send failed"), errno};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}
