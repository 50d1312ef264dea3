#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/peer_address.h"
#include "common/result.h"
#include "common/socket.h"
#include "common/tcp_connect.h"

// The system's socket calls, one file per system (socket_calls_posix.cpp, socket_calls_win.cpp),
// for the socket steps of common/ and the ICMP sweep to stand on. Opening a socket or reading an
// address starts the system's sockets first (start_sockets). A call that fails returns -1 or
// false and leaves its code for last_socket_error (common/os_error.h); the portable steps turn
// that into a Failure with socket_failure (common/socket.h).
namespace socket_calls {

// A numeric IPv4 or IPv6 address with a port, as the system's socket calls take it.
struct Address {
    alignas(8) unsigned char bytes[128] = {};  // the system's socket address
    int length = 0;
    bool ipv6 = false;
};

// Where the port and the host's bytes stand in the system's socket addresses (sockaddr_in,
// sockaddr_in6), the same on every system this builds for; each system's file checks them.
inline constexpr std::size_t PORT_AT = 2;       // both families, network byte order
inline constexpr std::size_t IPV4_HOST_AT = 4;  // 4 bytes
inline constexpr std::size_t IPV6_HOST_AT = 8;  // 16 bytes

// The address of `ip` (numeric IPv4 or IPv6, as the system reads it) and `port`;
// "not an IPv4 or IPv6 address: '...'" for anything else.
Result<Address> numeric_address(const std::string& ip, int port);
void set_port(Address& address, int port);
// Whether two addresses name the same host (the ports aside).
bool same_host(const Address& a, const Address& b);
// The host of an address, as a peer address, and its port.
PeerAddress peer_of(const Address& address);
int port_of(const Address& address);

// The addresses the system's resolver gives for `host` (no brackets), numeric, in its order and
// with any repeats; or the resolver's reason.
Result<std::vector<std::string>> resolve(const std::string& host);

// What the system's resolver says of an address (a reverse lookup): its name, that it has none,
// that no answer came (the resolver timed out or is unreachable), or another failure (`reason`).
struct ReverseName {
    enum class Outcome { Named, NoName, NoAnswer, Failed } outcome = Outcome::Failed;
    std::string name;    // with Named
    std::string reason;  // with Failed
};
// Blocks as long as the resolver takes (getnameinfo, GetNameInfoW; a name is required).
ReverseName reverse_name(const Address& address);

enum class Kind {
    Stream,        // TCP
    Datagram,      // UDP
    IcmpDatagram,  // ICMP or ICMPv6 echo without privilege, where the system allows it
    IcmpRaw,       // ICMP or ICMPv6, raw
};
// A non-blocking socket, not inherited by programs started later; -1 when the system refuses
// one (FAMILY_UNSUPPORTED: a system without that family). A UDP socket goes on receiving after
// a peer reported a datagram unreachable.
SocketHandle open(bool ipv6, Kind kind);
extern const long FAMILY_UNSUPPORTED;
void close(SocketHandle socket);
// Takes a listener out of the listening state for every holder at once, so the port is free
// straight away and a wait on it wakes, then closes it.
void close_listener(SocketHandle socket);
// Back to blocking reads and writes, as callers that keep a connection use it.
void make_blocking(SocketHandle socket);

// Makes the port this listener's alone, yet bindable again at once by a restarted listener
// while its old connections linger in TIME_WAIT: SO_REUSEADDR on POSIX; on Windows, where
// SO_REUSEADDR would let any later socket take the port too, SO_EXCLUSIVEADDRUSE.
bool own_address(SocketHandle socket);
// Bound to the address; an IPv6 socket bound to :: takes IPv4 peers too (dual stack).
bool bind_to(SocketHandle socket, const Address& address);
bool listen_on(SocketHandle socket, int backlog);
int bound_port(SocketHandle socket);

// What taking one connection gave: one (blocking, not inherited), none because the peer or
// the network gave it up first, none for want of descriptors or memory, or a failure.
enum class Taken { Connection, Gone, NoRoom, Failed };
Taken accept_one(SocketHandle listener, SocketHandle& connection, PeerAddress& peer, long& code);

// How a connection attempt begins: done at once, under way, refused, or failed otherwise.
enum class Start { Connected, Pending, Refused, Failed };
Start start_connect(SocketHandle socket, const Address& address);
// Waits up to `ms` for attempts under way to end; `ended[i]` tells for `sockets[i]`. False when
// waiting failed for another reason than an interruption.
bool wait_for_ends(const std::vector<SocketHandle>& sockets, int ms, std::vector<bool>& ended);
// How an attempt that has ended went: accepted, refused, or neither (unreachable, reset).
PortAnswer ended_as(SocketHandle socket);

// One socket to wait on, what for, and what came.
struct Waited {
    SocketHandle socket = NO_SOCKET;
    bool for_read = true;
    bool for_write = false;
    bool readable = false;  // something to read or take, or an error or hang-up waits
    bool writable = false;
};
// Waits up to `ms` (-1: no limit) until one of the sockets is ready: how many are, 0 when the
// time ran out, -1 when waiting failed (an interruption too).
int wait(std::vector<Waited>& sockets, long ms);

// Limits each blocking read and write to `ms` (at least 1).
bool set_io_timeout(SocketHandle socket, long ms);
// Asks for room for this many bytes waiting to be read and to be sent (beyond the system's
// usual limit where the process may).
void set_buffer_sizes(SocketHandle socket, int receive, int send);
// Multicast goes out through the interface with this IPv4 address (host byte order).
bool send_multicast_through(SocketHandle socket, std::uint32_t interface_ipv4, int ttl);
// Datagrams may go to a broadcast address (SO_BROADCAST).
bool allow_broadcast(SocketHandle socket);

// One receive or send of at most `size` bytes: the count, or -1.
long receive_some(SocketHandle socket, char* data, std::size_t size);
long send_some(SocketHandle socket, const char* data, std::size_t size);
// One datagram to `to`: the count sent, or -1. `send_queue_full` tells a code that says the
// socket takes no more for now.
long send_to(SocketHandle socket, const Address& to, const void* data, std::size_t size);
bool send_queue_full(long code);

// One datagram into `buffer`, without waiting: read (its size and sender), nothing waiting, one
// to pass over (an error the network reported for an earlier datagram, a refused or
// unreachable peer; on Windows also one too long for the buffer), or a failure.
enum class Received { Datagram, NoneWaiting, Skipped, Failed };
Received receive_from(SocketHandle socket, void* buffer, std::size_t size, std::size_t& got,
                      Address& from);

}  // namespace socket_calls
