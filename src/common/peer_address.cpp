#include "common/peer_address.h"

#include <algorithm>

#include "common/ip_address.h"

PeerAddress PeerAddress::from_ipv6(const Ipv6Bytes& v6) {
    constexpr Ipv6Network MAPPED{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96};
    if (MAPPED.contains(v6))
        return PeerAddress(static_cast<std::uint32_t>(v6[12]) << 24 |
                           static_cast<std::uint32_t>(v6[13]) << 16 |
                           static_cast<std::uint32_t>(v6[14]) << 8 | v6[15]);
    PeerAddress peer;
    peer.is_ipv6 = true;
    peer.ipv6 = v6;
    return peer;
}

PeerAddress PeerAddress::from_ipv6(const unsigned char* bytes) {
    Ipv6Bytes v6{};
    std::copy(bytes, bytes + v6.size(), v6.begin());
    return from_ipv6(v6);
}

std::string PeerAddress::text() const {
    return is_ipv6 ? ipv6_address_text(ipv6) : ipv4_text(ipv4);
}
