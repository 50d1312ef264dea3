#include <winsock2.h>
#include <ws2tcpip.h>

#include "agent/agent_socket.h"
#include "common/os_error.h"

namespace {

Failure socket_failure(const std::string& what) {
    const int code = WSAGetLastError();
    return Failure{what + ": " + windows_error_text(static_cast<unsigned long>(code)), code};
}

}  // namespace

Result<std::shared_ptr<AgentListener>> AgentListener::open(const std::string& host, int port,
                                                           int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return Failure{"cannot listen on '" + host + "': not an IPv4 address"};
    SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return socket_failure("cannot create the listening socket");
    // Address reuse, so that a restarted agent binds again at once although connections it
    // closed still linger in TIME_WAIT (exclusive use would refuse the port until they end).
    const BOOL on = TRUE;
    const auto fail = [s](const std::string& what) {
        Failure failure = socket_failure(what);
        closesocket(s);
        return failure;
    };
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return fail("cannot set address reuse");
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot bind " + host + ":" + std::to_string(port));
    if (listen(s, backlog) != 0)
        return fail("cannot listen on " + host + ":" + std::to_string(port));
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    return std::shared_ptr<AgentListener>(
        new AgentListener(static_cast<long long>(s), ntohs(addr.sin_port)));
}

AgentListener::~AgentListener() {
    close();
}

void AgentListener::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    closesocket(static_cast<SOCKET>(fd_));
}

AgentListener::Accepted AgentListener::accept(std::chrono::milliseconds timeout, TcpConnection& out,
                                              std::uint32_t& peer, std::string& reason) {
    SOCKET s;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Accepted::Closed;
        s = static_cast<SOCKET>(fd_);
    }
    WSAPOLLFD p{s, POLLRDNORM, 0};
    const int ready = WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
    const int poll_error = ready == SOCKET_ERROR ? WSAGetLastError() : 0;
    std::lock_guard lock(mutex_);
    if (closed_) return Accepted::Closed;  // closing the socket is what ended the wait
    if (ready == SOCKET_ERROR) {
        reason = "waiting for connections failed: " +
                 windows_error_text(static_cast<unsigned long>(poll_error));
        return Accepted::Failed;
    }
    if (ready == 0) return Accepted::TimedOut;
    sockaddr_in from{};
    int len = sizeof from;
    SOCKET conn = ::accept(s, reinterpret_cast<sockaddr*>(&from), &len);
    if (conn == INVALID_SOCKET) {
        const int code = WSAGetLastError();
        // A connection the peer or the network gave up before it was taken: take the next.
        if (code == WSAEWOULDBLOCK || code == WSAECONNRESET || code == WSAEINTR ||
            code == WSAENETDOWN || code == WSAECONNREFUSED)
            return Accepted::TimedOut;
        reason = "accepting a connection failed: " +
                 windows_error_text(static_cast<unsigned long>(code));
        if (code == WSAEMFILE || code == WSAENOBUFS) return Accepted::NoRoom;
        return Accepted::Failed;
    }
    u_long blocking = 0;  // an accepted socket inherits non-blocking mode on Windows
    ioctlsocket(conn, FIONBIO, &blocking);
    SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
    out = TcpConnection(static_cast<long long>(conn));
    peer = ntohl(from.sin_addr.s_addr);
    return Accepted::Connection;
}

Result<std::string> receive_once(const TcpConnection& conn, std::size_t limit,
                                 std::chrono::milliseconds timeout) {
    const auto s = static_cast<SOCKET>(conn.native());
    // Waiting in WSAPoll rather than on SO_RCVTIMEO, which not every Winsock honours on a
    // blocking receive (Wine's does not).
    WSAPOLLFD p{s, POLLRDNORM, 0};
    const int ready = WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
    if (ready == SOCKET_ERROR) return socket_failure("waiting to receive failed");
    if (ready == 0)
        return Failure{"nothing arrived within " + std::to_string(timeout.count()) + " ms",
                       RECEIVE_TIMED_OUT};
    std::string bytes(limit, '\0');
    const int n = recv(s, bytes.data(), static_cast<int>(limit), 0);
    if (n == SOCKET_ERROR) return socket_failure("receive failed");
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

Status send_all(const TcpConnection& conn, std::string_view bytes,
                std::chrono::milliseconds timeout) {
    if (!set_socket_io_timeout(conn.native(), timeout))
        return socket_failure("cannot set the send time limit");
    while (!bytes.empty()) {
        const int n = send(static_cast<SOCKET>(conn.native()), bytes.data(),
                           static_cast<int>(bytes.size()), 0);
        if (n == SOCKET_ERROR) return socket_failure("send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}
