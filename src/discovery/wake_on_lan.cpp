#include "discovery/wake_on_lan.h"

#include <cctype>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"
#include "common/socket_calls.h"

std::optional<MacAddress> parse_mac(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') return std::nullopt;
        int value = 0;
        for (std::size_t d = at; d < at + 2; ++d) {
            const auto c = static_cast<unsigned char>(text[d]);
            if (!std::isxdigit(c)) return std::nullopt;
            value = value * 16 + (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::vector<std::uint8_t> magic_packet(const MacAddress& mac) {
    std::vector<std::uint8_t> packet(6, 0xFF);
    for (int i = 0; i < 16; ++i) packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

Result<std::string> local_broadcast_for(const std::string& ip,
                                        const std::vector<Ipv4Network>& networks) {
    unsigned address = 0;
    if (!parse_ipv4(ip, address))
        return Failure{"Wake-on-LAN needs an IPv4 address, not '" + ip + "'"};
    // The narrowest network that holds the host. Loopback and one-address networks have no
    // broadcast to send to, and none wider than a /8 is a link of one site.
    const Ipv4Network* best = nullptr;
    for (const Ipv4Network& network : networks) {
        if (network.prefix >= 31 || network.prefix < 8 || (network.address >> 24) == 127 ||
            !network.contains(address))
            continue;
        if (!best || network.prefix > best->prefix) best = &network;
    }
    if (best) {
        const std::uint32_t host_bits = 0xFFFFFFFFu >> best->prefix;
        return ipv4_text((best->address & ~host_bits) | host_bits);
    }
    return Failure{ip +
                   " is on no network attached to this machine; a wake-up packet does not "
                   "cross a router"};
}

Result<std::string> wake_on_lan(const std::string& mac_text, const std::string& ip, int port) {
    const auto mac = parse_mac(mac_text);
    if (!mac) return Failure{"'" + mac_text + "' is not a MAC address"};
    std::vector<Ipv4Network> networks;
    try {
        networks = local_ipv4_networks();
    } catch (const std::exception& e) {
        diag_log().error("wake_on_lan failed", e.what());
        return Failure{e.what()};
    }
    const auto broadcast = local_broadcast_for(ip, networks);
    if (!broadcast) return broadcast.failure();
    const auto to = socket_calls::numeric_address(*broadcast, port);
    if (!to) return to.failure();
    Socket socket(socket_calls::open(false, socket_calls::Kind::Datagram));
    if (!socket.is_open()) return socket_failure("cannot open a UDP socket");
    if (!socket_calls::allow_broadcast(socket.native()))
        return socket_failure("cannot send broadcasts");
    const auto packet = magic_packet(*mac);
    if (socket_calls::send_to(socket.native(), *to, packet.data(), packet.size()) !=
        static_cast<long>(packet.size()))
        return socket_failure("cannot send the wake-up packet to " + *broadcast);
    return *broadcast + ":" + std::to_string(port);
}
