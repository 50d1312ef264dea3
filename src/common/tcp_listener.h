#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/peer_address.h"
#include "common/result.h"
#include "common/tcp_connect.h"

// A listening socket (IPv4, or IPv6 with IPv4 peers too when bound to ::) whose accept waits a
// bounded time. Closing it frees the port at
// once, wakes a waiting accept, and happens exactly once, from whichever thread comes first.
class TcpListener {
  public:
    // TimedOut: nothing to take, or a connection the network had already given up (try again).
    // NoRoom: the process or the system is out of descriptors or memory; the connection waits
    // in the backlog until there is room. Failed: the listener cannot go on (`reason` says why).
    enum class Accepted { Connection, TimedOut, NoRoom, Closed, Failed };

    // socket, address reuse, bind, listen(backlog) on `host`, an IPv4 or IPv6 address (without
    // brackets); the failure names the step and the reason.
    static Result<std::shared_ptr<TcpListener>> open(const std::string& host, int port,
                                                     int backlog);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Waits up to `timeout` for a connection. Connection: `out` holds it (blocking, not
    // inherited) and `peer` the peer's address. Closed: the listener
    // was closed. NoRoom and Failed leave the system's reason in `reason`.
    Accepted accept(std::chrono::milliseconds timeout, TcpConnection& out, PeerAddress& peer,
                    std::string& reason);
    void close();
    int port() const { return port_; }

  private:
    TcpListener(SocketHandle fd, int port) : fd_(fd), port_(port) {}

    std::mutex mutex_;
    SocketHandle fd_;
    bool closed_ = false;
    int port_;
};

// The error code of a receive that waited its whole time in vain.
inline constexpr long RECEIVE_TIMED_OUT = -2;

// One receive of at most `limit` bytes, waiting at most `timeout`: the bytes, empty when the
// peer closed without sending, or the failure (RECEIVE_TIMED_OUT for a time-out).
Result<std::string> receive_once(const TcpConnection& conn, std::size_t limit,
                                 std::chrono::milliseconds timeout);

// Sends every byte, each send waiting at most `timeout`.
Status send_all(const TcpConnection& conn, std::string_view bytes,
                std::chrono::milliseconds timeout);
