#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The addresses of a local network interface, as the system reports them. Both throw
// NorvaneError saying what could not be read.
std::uint32_t interface_ipv4(const std::string& name);  // host byte order
std::array<std::uint8_t, 6> interface_ethernet_mac(const std::string& name);

// An IPv4 network: its address and prefix length, host byte order.
struct Ipv4Network {
    std::uint32_t address = 0;
    int prefix = 32;
    bool contains(std::uint32_t ip) const {
        const std::uint32_t mask = prefix <= 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
        return (ip & mask) == (address & mask);
    }
};

// An IPv6 address, in network byte order.
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// An IPv6 network: its address and prefix length.
struct Ipv6Network {
    Ipv6Bytes address{};
    int prefix = 128;
    bool contains(const Ipv6Bytes& ip) const {
        for (int bit = 0; bit < prefix && bit < 128; bit += 8) {
            const int bits = prefix - bit < 8 ? prefix - bit : 8;
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
            const auto i = static_cast<std::size_t>(bit / 8);
            if ((ip[i] & mask) != (address[i] & mask)) return false;
        }
        return true;
    }
};

// Every IPv4 address of interface `name` with its prefix length, the primary one first; throws
// NorvaneError like the others (also when there is none).
std::vector<Ipv4Network> interface_ipv4_networks(const std::string& name);

// The networks this machine's interfaces sit on, loopback included. Throws NorvaneError with
// the system's reason when the interfaces cannot be read.
std::vector<Ipv4Network> local_ipv4_networks();
// The same for IPv6, ::1 included.
std::vector<Ipv6Network> local_ipv6_networks();

// The interface the default route leaves by (on Windows its adapter's GUID), or empty when there
// is none.
std::string default_route_interface();
