#pragma once

#include <cstddef>
#include <cstdint>

#include "common/peer_address.h"

// The system's socket calls that the listener and the connection steps of tcp_listener.cpp
// stand on, one file per system (socket_calls_posix.cpp, socket_calls_win.cpp). Not for use
// elsewhere. Their failures leave the reason for last_socket_error (common/os_error.h).
namespace socket_calls {

using Handle = long long;

// A non-blocking IPv4 (or IPv6) stream socket, not inherited by programs started later.
Handle open_stream(bool ipv6);  // -1 when the system refuses one
// Makes the port this listener's alone, yet bindable again at once by a restarted listener
// while its old connections linger in TIME_WAIT: SO_REUSEADDR on POSIX; on Windows, where
// SO_REUSEADDR would let any later socket take the port too, SO_EXCLUSIVEADDRUSE.
bool own_address(Handle socket);
bool bind_ipv4(Handle socket, std::uint32_t address, int port);
// Bound to an IPv6 address; bound to ::, it takes IPv4 peers too (dual stack).
bool bind_ipv6(Handle socket, const Ipv6Bytes& address, int port);
bool listen_on(Handle socket, int backlog);
int bound_port(Handle socket);
// Frees the port at once and wakes a wait on the socket.
void close_listener(Handle socket);

// Waits up to `ms` until `socket` has something to read (or to accept): 1 when it has, 0 when
// the time ran out, -1 when waiting failed (last_socket_error says why).
int wait_readable(Handle socket, long ms);

// What taking one connection gave: one (blocking, not inherited), none because the peer or
// the network gave it up first, none for want of descriptors or memory, or a failure.
enum class Taken { Connection, Gone, NoRoom, Failed };
Taken accept_one(Handle listener, Handle& connection, PeerAddress& peer, long& code);

// One receive or send of at most `size` bytes: the count, or -1 (last_socket_error says why).
long receive_some(Handle socket, char* data, std::size_t size);
long send_some(Handle socket, const char* data, std::size_t size);

}  // namespace socket_calls
