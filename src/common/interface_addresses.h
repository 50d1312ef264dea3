#pragma once

#include <array>
#include <cstdint>
#include <string>

// The addresses of a local network interface, as the system reports them. Both throw
// NorvaneError saying what could not be read.
std::uint32_t interface_ipv4(const std::string& name);  // host byte order
std::array<std::uint8_t, 6> interface_ethernet_mac(const std::string& name);
