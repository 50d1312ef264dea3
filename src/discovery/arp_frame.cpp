#include "discovery/arp_frame.h"

#include <algorithm>

namespace {

constexpr std::uint16_t ETHERTYPE_ARP = 0x0806;
constexpr std::uint16_t ETHERTYPE_VLAN = 0x8100;
constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t HARDWARE_ETHERNET = 1;
constexpr std::size_t ETHERNET_HEADER = 14;
constexpr std::size_t VLAN_TAG = 4;
constexpr std::size_t ARP_BODY = 28;

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
}

void put_mac(std::vector<std::uint8_t>& out, const MacAddress& mac) {
    out.insert(out.end(), mac.begin(), mac.end());
}

// Callers check the length before reading.
std::uint16_t get16(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
           (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
}

std::string dotted_quad(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((value >> shift) & 0xff);
    }
    return text;
}

}  // namespace

std::vector<std::uint8_t> build_arp_frame(std::uint16_t op, const MacAddress& destination,
                                          const MacAddress& sender_mac, std::uint32_t sender_ip,
                                          const MacAddress& target_mac, std::uint32_t target_ip) {
    std::vector<std::uint8_t> frame;
    frame.reserve(ETHERNET_MIN_FRAME);
    put_mac(frame, destination);
    put_mac(frame, sender_mac);
    put16(frame, ETHERTYPE_ARP);
    put16(frame, HARDWARE_ETHERNET);
    put16(frame, ETHERTYPE_IPV4);
    frame.push_back(6);
    frame.push_back(4);
    put16(frame, op);
    put_mac(frame, sender_mac);
    put32(frame, sender_ip);
    put_mac(frame, target_mac);
    put32(frame, target_ip);
    // Some drivers send short frames as they are; receivers may drop runts.
    frame.resize(ETHERNET_MIN_FRAME, 0);
    return frame;
}

std::vector<std::uint8_t> build_arp_request(const MacAddress& sender_mac, std::uint32_t sender_ip,
                                            std::uint32_t target_ip) {
    return build_arp_frame(ARP_REQUEST, BROADCAST_MAC, sender_mac, sender_ip, MacAddress{},
                           target_ip);
}

std::optional<ArpReply> parse_arp_reply(std::span<const std::uint8_t> frame) {
    if (frame.size() < ETHERNET_HEADER + ARP_BODY) return std::nullopt;
    std::size_t at = 12;
    std::uint16_t ethertype = get16(frame, at);
    if (ethertype == ETHERTYPE_VLAN) {
        if (frame.size() < ETHERNET_HEADER + VLAN_TAG + ARP_BODY) return std::nullopt;
        at += VLAN_TAG;
        ethertype = get16(frame, at);
    }
    if (ethertype != ETHERTYPE_ARP) return std::nullopt;
    const std::span<const std::uint8_t> arp = frame.subspan(at + 2, ARP_BODY);
    if (get16(arp, 0) != HARDWARE_ETHERNET || get16(arp, 2) != ETHERTYPE_IPV4 || arp[4] != 6 ||
        arp[5] != 4 || get16(arp, 6) != ARP_REPLY)
        return std::nullopt;

    ArpReply reply;
    std::copy_n(arp.begin() + 8, 6, reply.sender_mac.begin());
    reply.sender_ip = get32(arp, 14);
    reply.target_ip = get32(arp, 24);
    reply.ip = dotted_quad(reply.sender_ip);
    reply.mac = format_mac(reply.sender_mac);
    return reply;
}

std::string format_mac(const MacAddress& mac) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(17);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) text += ':';
        text += HEX[mac[i] >> 4];
        text += HEX[mac[i] & 0x0f];
    }
    return text;
}
