#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "common/interface_addresses.h"

// The address a connection came from: IPv4 (host byte order) or IPv6. An IPv4 peer of a
// dual-stack IPv6 listener (::ffff:a.b.c.d) is its IPv4 address.
struct PeerAddress {
    bool is_ipv6 = false;
    std::uint32_t ipv4 = 0;
    Ipv6Bytes ipv6{};

    PeerAddress() = default;
    // An IPv4 peer.
    PeerAddress(std::uint32_t v4) : ipv4(v4) {}  // NOLINT: an IPv4 address is a peer address
    // An IPv6 peer, or its IPv4 address when it is IPv4-mapped.
    static PeerAddress from_ipv6(const Ipv6Bytes& v6);
    // The same from the 16 bytes of a socket address.
    static PeerAddress from_ipv6(const unsigned char* bytes);

    // "192.0.2.7", "2001:db8::7".
    std::string text() const;

    auto operator<=>(const PeerAddress&) const = default;
};
