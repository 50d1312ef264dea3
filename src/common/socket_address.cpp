#include <cstring>

#include "common/socket_calls.h"

// The parts of a system socket address that read the same on every system, by their places
// (checked against the system's own structures in socket_calls_posix.cpp and socket_calls_win.cpp).
namespace socket_calls {

void set_port(Address& address, int port) {
    address.bytes[PORT_AT] = static_cast<unsigned char>((port >> 8) & 0xFF);
    address.bytes[PORT_AT + 1] = static_cast<unsigned char>(port & 0xFF);
}

int port_of(const Address& address) {
    return (address.bytes[PORT_AT] << 8) | address.bytes[PORT_AT + 1];
}

bool same_host(const Address& a, const Address& b) {
    if (a.ipv6 != b.ipv6) return false;
    return a.ipv6 ? std::memcmp(a.bytes + IPV6_HOST_AT, b.bytes + IPV6_HOST_AT, 16) == 0
                  : std::memcmp(a.bytes + IPV4_HOST_AT, b.bytes + IPV4_HOST_AT, 4) == 0;
}

PeerAddress peer_of(const Address& address) {
    if (address.ipv6) return PeerAddress::from_ipv6(address.bytes + IPV6_HOST_AT);
    const unsigned char* host = address.bytes + IPV4_HOST_AT;
    return (std::uint32_t{host[0]} << 24) | (std::uint32_t{host[1]} << 16) |
           (std::uint32_t{host[2]} << 8) | host[3];
}

}  // namespace socket_calls
