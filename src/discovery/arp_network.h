#pragma once

#include <cstdint>
#include <string_view>

// The addresses an ARP sweep asks about: `size` addresses from `base` (host order).
struct ArpNetwork {
    std::uint32_t base = 0;
    std::uint64_t size = 0;
};

// A network in prefix notation ("192.168.1.0/24", host bits ignored), at most a /16 (65,536
// addresses); throws NorvaneError saying what is wrong otherwise.
ArpNetwork parse_arp_network(std::string_view text);
