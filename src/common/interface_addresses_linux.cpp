#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "common/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "common/os_error.h"
#include "common/socket.h"
#include "common/socket_calls.h"

namespace {

// Runs one SIOCGIF* request for `name` on a throwaway socket.
ifreq interface_request(const std::string& name, unsigned long request_code,
                        const std::string& what) {
    if (name.empty()) throw NorvaneError("there is no default-route interface");
    if (name.size() >= IFNAMSIZ) throw NorvaneError("interface name too long: " + name);
    const Socket socket(socket_calls::open(false, socket_calls::Kind::Datagram));
    if (!socket.is_open()) throw NorvaneError(socket_failure("socket").message);
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(static_cast<int>(socket.native()), request_code, &request) < 0)
        throw NorvaneError(os_error("reading the " + what + " of " + name));
    return request;
}

}  // namespace

std::uint32_t interface_ipv4(const std::string& name) {
    const ifreq request = interface_request(name, SIOCGIFADDR, "IPv4 address");
    sockaddr_in address{};
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    return ntohl(address.sin_addr.s_addr);
}

std::vector<Ipv4Network> interface_ipv4_networks(const std::string& name) {
    const std::uint32_t primary = interface_ipv4(name);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw NorvaneError(os_error("reading the interfaces"));
    std::vector<Ipv4Network> networks;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask || !a->ifa_name ||
            name != a->ifa_name)
            continue;
        const std::uint32_t address =
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        const Ipv4Network network{address, __builtin_popcount(mask)};
        networks.insert(address == primary ? networks.begin() : networks.end(), network);
    }
    ::freeifaddrs(list);
    if (networks.empty()) throw NorvaneError(name + " has no IPv4 address");
    return networks;
}

std::array<std::uint8_t, 6> interface_ethernet_mac(const std::string& name) {
    const ifreq request = interface_request(name, SIOCGIFHWADDR, "MAC address");
    if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        throw NorvaneError(name + " is not an Ethernet interface");
    std::array<std::uint8_t, 6> mac{};
    std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    return mac;
}

namespace {

// The networks of every interface address of `family` (with its netmask), each made by `make`.
template <class Network, class Make>
std::vector<Network> interface_networks(int family, Make make) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw NorvaneError(os_error("reading the interfaces"));
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
    std::vector<Network> networks;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == family && a->ifa_netmask)
            networks.push_back(make(*a->ifa_addr, *a->ifa_netmask));
    return networks;
}

}  // namespace

std::vector<Ipv4Network> local_ipv4_networks() {
    return interface_networks<Ipv4Network>(AF_INET, [](const sockaddr& addr, const sockaddr& mask) {
        return Ipv4Network{
            ntohl(reinterpret_cast<const sockaddr_in&>(addr).sin_addr.s_addr),
            __builtin_popcount(reinterpret_cast<const sockaddr_in&>(mask).sin_addr.s_addr)};
    });
}

std::vector<Ipv6Network> local_ipv6_networks() {
    return interface_networks<Ipv6Network>(
        AF_INET6, [](const sockaddr& addr, const sockaddr& mask) {
            Ipv6Network n{{}, 0};
            std::memcpy(n.address.data(),
                        reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr.s6_addr, 16);
            for (const std::uint8_t byte :
                 reinterpret_cast<const sockaddr_in6&>(mask).sin6_addr.s6_addr)
                n.prefix += __builtin_popcount(byte);
            return n;
        });
}

std::string default_route_interface() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        const unsigned long f = std::stoul(flags, nullptr, 16);
        if (destination == "00000000" && (f & 0x1u)) return iface;  // RTF_UP
    }
    return {};
}
