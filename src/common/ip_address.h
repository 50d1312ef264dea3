#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/interface_addresses.h"
#include "common/ip_address.h"

// A strictly written dotted quad: four decimal parts 0-255, no leading zeros, nothing else.
bool parse_ipv4(std::string_view text, unsigned& value);
std::string ipv4_text(unsigned value);

// An IPv6 address as written ("2001:db8::7", "::ffff:10.0.0.1"; no zone, no brackets), and
// written back the one way RFC 5952 asks.
bool parse_ipv6_address(std::string_view text, Ipv6Bytes& value);
std::string ipv6_address_text(const Ipv6Bytes& value);

// "192.168.1.0/24", "2001:db8::/32".
std::string network_text(const Ipv4Network& network);
std::string network_text(const Ipv6Network& network);

// "192.168.1.0/24", or one address for a /32; nullopt for anything else.
std::optional<Ipv4Network> parse_network(const std::string& text);
// "2001:db8::/32", or one address for a /128; nullopt for anything else.
std::optional<Ipv6Network> parse_ipv6_network(const std::string& text);
