#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/interface_addresses.h"
#include "common/result.h"
#include "discovery/arp_frame.h"

// Wake-on-LAN: the magic packet that a sleeping network card listens for, sent as a UDP
// broadcast on the network the host sits on.

inline constexpr int WAKE_ON_LAN_PORT = 9;  // "discard", where wake-up listeners look

// "aa:bb:cc:dd:ee:ff" (or with "-"), any case; nullopt for anything else.
std::optional<MacAddress> parse_mac(const std::string& text);
// Six bytes of 0xFF, then the MAC sixteen times: 102 bytes.
std::vector<std::uint8_t> magic_packet(const MacAddress& mac);
// The broadcast address of the attached network that holds `ip`; the reason when `ip` is no
// IPv4 address or no such network is attached (a magic packet does not cross a router).
Result<std::string> local_broadcast_for(const std::string& ip,
                                        const std::vector<Ipv4Network>& networks);
// Sends the magic packet for `mac` to the broadcast of the attached network holding `ip`:
// "{broadcast}:9" where it went, or the reason it could not be sent.
Result<std::string> wake_on_lan(const std::string& mac, const std::string& ip,
                                int port = WAKE_ON_LAN_PORT);
