/*
 * Opens a listening socket, hands out its connections within a bounded wait, and moves bytes over
 * a connection. A TcpListener exists only once every step of open has succeeded; accept and close
 * then share the descriptor and the closed flag under one mutex. accept lets go of that mutex
 * while it waits, so close can run on another thread meanwhile. receive_once and send_all keep no
 * state between calls and repeat a call that was interrupted.
 */
#include "common/tcp_listener.h"

#include "common/ip_address.h"
#include "common/os_error.h"
#include "common/socket_calls.h"

using namespace socket_calls;

Result<std::shared_ptr<TcpListener>> TcpListener::open(const std::string& host, int port,
                                                       int backlog) {
    // Read strictly first: the system's reading takes forms like "127.1" or octal parts.
    unsigned ipv4 = 0;
    // Both parsed values go unused: only whether the text is an address counts here.
    Ipv6Bytes ipv6{};
    if (!parse_ipv4(host, ipv4) && !parse_ipv6_address(host, ipv6))
        return Failure{"cannot listen on '" + host + "': not an IPv4 or IPv6 address"};
    const auto address = numeric_address(host, port);
    if (!address) return Failure{"cannot listen on '" + host + "': " + address.error()};
    Socket socket(socket_calls::open(address->ipv6, Kind::Stream));
    if (!socket.is_open()) return socket_failure("cannot create the listening socket");
    // The port is this listener's alone, and a restarted agent binds it again at once although
    // connections it closed still linger in TIME_WAIT.
    if (!own_address(socket.native())) return socket_failure("cannot claim the address");
    const std::string where = address_and_port(host, port);
    if (!bind_to(socket.native(), *address)) return socket_failure("cannot bind " + where);
    if (!listen_on(socket.native(), backlog)) return socket_failure("cannot listen on " + where);
    // Port 0 lets the system choose, so the number is read back from the socket rather than taken
    // from the argument.
    const int bound = bound_port(socket.native());
    // The private constructor rules out make_shared. From release() on, the listener alone must
    // close the descriptor.
    return std::shared_ptr<TcpListener>(new TcpListener(socket.release(), bound));
}

TcpListener::~TcpListener() {
    close();
}

void TcpListener::close() {
    std::lock_guard lock(mutex_);
    // A second close must not touch fd_, whose number may already belong to another socket.
    if (closed_) return;
    closed_ = true;
    close_listener(fd_);
}

TcpListener::Accepted TcpListener::accept(std::chrono::milliseconds timeout, TcpConnection& out,
                                          PeerAddress& peer, std::string& reason) {
    SocketHandle socket;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Accepted::Closed;
        socket = fd_;
    }
    const int ready = wait_socket(socket, false, timeout);
    // Read at once, before another call on this thread can replace the code.
    const long wait_error = ready < 0 ? last_socket_error() : 0;
    // The socket may have been closed, and its number reused, meanwhile: look again first.
    std::lock_guard lock(mutex_);
    if (closed_) return Accepted::Closed;
    if (ready < 0 && !socket_call_interrupted(wait_error)) {
        reason = "waiting for connections failed: " + socket_error_text(wait_error);
        return Accepted::Failed;
    }
    // Zero is a time-out; a negative value here is an interrupted wait, reported the same way, so
    // TimedOut may come early.
    if (ready <= 0) return Accepted::TimedOut;
    SocketHandle connection = NO_SOCKET;
    long code = 0;
    // Still under the lock, so close cannot free the descriptor between the check and this call.
    const Taken taken = accept_one(socket, connection, peer, code);
    if (taken == Taken::Connection) {
        out = TcpConnection(connection);
        return Accepted::Connection;
    }
    if (taken == Taken::Gone) return Accepted::TimedOut;  // the next one is taken
    reason = "accepting a connection failed: " + socket_error_text(code);
    return taken == Taken::NoRoom ? Accepted::NoRoom : Accepted::Failed;
}

Result<std::string> receive_once(const TcpConnection& conn, std::size_t limit,
                                 std::chrono::milliseconds timeout) {
    const SocketHandle socket = conn.native();
    // Waiting before the receive rather than on a receive time limit, which not every system
    // honours on a blocking receive (Wine's Winsock does not).
    int ready;
    while ((ready = wait_socket(socket, false, timeout)) < 0)
        if (!socket_call_interrupted(last_socket_error()))
            return socket_failure("waiting to receive failed");
    if (ready == 0)
        return Failure{"nothing arrived within " + std::to_string(timeout.count()) + " ms",
                       RECEIVE_TIMED_OUT};
    std::string bytes(limit, '\0');
    long n;
    while ((n = receive_some(socket, bytes.data(), limit)) < 0)
        if (!socket_call_interrupted(last_socket_error())) return socket_failure("receive failed");
    // Cuts the buffer to what arrived: 100 bytes under a limit of 4096 give 100, and a closed peer
    // gives an empty success.
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

Status send_all(const TcpConnection& conn, std::string_view bytes,
                std::chrono::milliseconds timeout) {
    if (!set_socket_io_timeout(conn.native(), timeout))
        return socket_failure("cannot set the send time limit");
    while (!bytes.empty()) {
        const long n = send_some(conn.native(), bytes.data(), bytes.size());
        if (n < 0) {
            if (socket_call_interrupted(last_socket_error())) continue;
            return socket_failure("send failed");
        }
        // A send may take only part: if 4 of 10 bytes go out, the next round starts at the fifth.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}
