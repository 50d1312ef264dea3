#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "common/result.h"

// The system's handle of one socket: a descriptor on POSIX, a SOCKET on Windows.
using SocketHandle = long long;
inline constexpr SocketHandle NO_SOCKET = -1;

// Owns one socket and closes it when it goes. Not copyable.
class Socket {
  public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, NO_SOCKET)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, NO_SOCKET));
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool is_open() const { return handle_ != NO_SOCKET; }
    SocketHandle native() const { return handle_; }
    SocketHandle release() { return std::exchange(handle_, NO_SOCKET); }
    // Closes the socket held, if any, and holds `handle` instead.
    void reset(SocketHandle handle = NO_SOCKET);

  private:
    SocketHandle handle_ = NO_SOCKET;
};

// "{what}: {the system's reason}" for the last failed socket call, with its code.
Failure socket_failure(const std::string& what);

// Limits each blocking read and write on `socket` to `timeout` (at least 1 ms, since zero
// would mean no limit). False when the system refuses.
bool set_socket_io_timeout(SocketHandle socket, std::chrono::milliseconds timeout);

// Waits once, up to `timeout`, until `socket` can be read from (or taken from, for a listener)
// or, with `for_write`, written to: 1 when it can, or an error or hang-up waits; 0 when the time
// ran out; -1 when the wait failed or a signal broke it off (last_socket_error says which).
int wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds timeout);

// Waits up to `timeout` until `socket` can be read from without blocking (or written to, with
// `for_write`); a closed or failed connection counts as ready (the read or write then says so).
// False when the time ran out or the wait itself failed.
bool wait_socket_ready(SocketHandle socket, bool for_write, std::chrono::milliseconds timeout);
