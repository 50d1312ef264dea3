#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Ethernet ARP frames for IPv4 (RFC 826), built and read without touching the network.
// IPv4 addresses are numbers in host order (192.168.1.10 is 0xC0A8010A).

using MacAddress = std::array<std::uint8_t, 6>;

inline constexpr MacAddress BROADCAST_MAC{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline constexpr std::uint16_t ARP_REQUEST = 1;
inline constexpr std::uint16_t ARP_REPLY = 2;
// Ethernet header and ARP body; frames we send are padded with zeros to the Ethernet minimum.
inline constexpr std::size_t ARP_PACKET_SIZE = 14 + 28;
inline constexpr std::size_t ETHERNET_MIN_FRAME = 60;

// One ARP frame for IPv4 over Ethernet with operation `op`, padded to 60 bytes.
std::vector<std::uint8_t> build_arp_frame(std::uint16_t op, const MacAddress& destination,
                                          const MacAddress& sender_mac, std::uint32_t sender_ip,
                                          const MacAddress& target_mac, std::uint32_t target_ip);

// The broadcast who-has for `target_ip`, asked by the interface (`sender_mac`, `sender_ip`).
std::vector<std::uint8_t> build_arp_request(const MacAddress& sender_mac, std::uint32_t sender_ip,
                                            std::uint32_t target_ip);

struct ArpReply {
    std::string ip;   // sender protocol address, dotted quad
    std::string mac;  // sender hardware address, "aa:bb:cc:dd:ee:ff"
    std::uint32_t sender_ip = 0;
    std::uint32_t target_ip = 0;
    MacAddress sender_mac{};
};

// A captured Ethernet frame read as an ARP reply (operation 2, hardware type 1, protocol
// 0x0800, address lengths 6 and 4), with at most one 802.1Q tag. Anything else, including
// a frame too short for what it claims, gives nothing.
std::optional<ArpReply> parse_arp_reply(std::span<const std::uint8_t> frame);

// Six two-digit lower-case hexadecimal numbers joined by ":".
std::string format_mac(const MacAddress& mac);
