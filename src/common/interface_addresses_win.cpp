// The interface table needs the socket headers first, in this order (one block each, so the
// order stays as written).
#include <winsock2.h>

#include <ws2tcpip.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <objbase.h>

#include <cstring>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "common/os_error.h"

namespace {

// The IPv4 adapter table, or NorvaneError saying what could not be read.
std::vector<unsigned char> adapter_table(const std::string& what, ULONG family = AF_INET) {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(family, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // No adapter with an address of the family at all: an empty table, not a failure.
    if (rc == ERROR_NO_DATA) return {};
    if (rc != NO_ERROR) throw NorvaneError("reading " + what + ": " + windows_error_text(rc));
    return buffer;
}

const IP_ADAPTER_ADDRESSES* first_adapter(const std::vector<unsigned char>& table) {
    return table.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.data());
}

// Calls `use` with the adapter whose AdapterName (its GUID, as packet capture names it) is
// `name`.
template <class Use>
auto with_adapter(const std::string& name, const std::string& what, Use use) {
    if (name.empty()) throw NorvaneError("there is no default-route interface");
    const auto buffer = adapter_table("the " + what + " of " + name);
    for (auto* a = first_adapter(buffer); a; a = a->Next)
        if (a->AdapterName && name == a->AdapterName) return use(*a);
    throw NorvaneError("reading the " + what + " of " + name + ": no such interface");
}

}  // namespace

std::vector<Ipv4Network> interface_ipv4_networks(const std::string& name) {
    return with_adapter(name, "IPv4 address", [&](const IP_ADAPTER_ADDRESSES& a) {
        std::vector<Ipv4Network> networks;
        for (auto* u = a.FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* address = u->Address.lpSockaddr;
            if (address && address->sa_family == AF_INET)
                networks.push_back(
                    {static_cast<std::uint32_t>(
                         ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr)),
                     static_cast<int>(u->OnLinkPrefixLength)});
        }
        if (networks.empty()) throw NorvaneError(name + " has no IPv4 address");
        return networks;
    });
}

std::uint32_t interface_ipv4(const std::string& name) {
    return interface_ipv4_networks(name).front().address;
}

std::array<std::uint8_t, 6> interface_ethernet_mac(const std::string& name) {
    return with_adapter(name, "MAC address", [&](const IP_ADAPTER_ADDRESSES& a) {
        if (a.IfType != IF_TYPE_ETHERNET_CSMACD && a.IfType != IF_TYPE_IEEE80211)
            throw NorvaneError(name + " is not an Ethernet interface");
        if (a.PhysicalAddressLength != 6) throw NorvaneError(name + " has no MAC address");
        std::array<std::uint8_t, 6> mac{};
        for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = a.PhysicalAddress[i];
        return mac;
    });
}

std::vector<Ipv4Network> local_ipv4_networks() {
    const auto buffer = adapter_table("the interfaces");
    std::vector<Ipv4Network> networks{{0x7F000000u, 8}};  // loopback
    for (auto* a = first_adapter(buffer); a; a = a->Next)
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* address = u->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET) continue;
            networks.push_back(
                {static_cast<std::uint32_t>(
                     ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr)),
                 static_cast<int>(u->OnLinkPrefixLength)});
        }
    return networks;
}

std::vector<Ipv6Network> local_ipv6_networks() {
    const auto buffer = adapter_table("the interfaces", AF_INET6);
    std::vector<Ipv6Network> networks{{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128}};
    for (auto* a = first_adapter(buffer); a; a = a->Next)
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* address = u->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET6) continue;
            Ipv6Network n;
            std::memcpy(n.address.data(),
                        reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr, 16);
            n.prefix = static_cast<int>(u->OnLinkPrefixLength);
            networks.push_back(n);
        }
    return networks;
}

std::string default_route_interface() {
    // The IPv4 route to 0.0.0.0/0 that Windows uses: the lowest effective metric, the route's
    // own plus its interface's (which alone often decides, the route metrics being equal); its
    // adapter's GUID names it.
    MIB_IPFORWARD_TABLE2* routes = nullptr;
    if (GetIpForwardTable2(AF_INET, &routes) != NO_ERROR || !routes) return {};
    NET_IFINDEX best = 0;
    unsigned long long best_metric = ~0ull;
    for (ULONG i = 0; i < routes->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2& r = routes->Table[i];
        if (r.DestinationPrefix.PrefixLength != 0) continue;
        MIB_IPINTERFACE_ROW interface_row{};
        interface_row.Family = AF_INET;
        interface_row.InterfaceLuid = r.InterfaceLuid;
        const unsigned long long interface_metric =
            GetIpInterfaceEntry(&interface_row) == NO_ERROR ? interface_row.Metric : 0;
        const unsigned long long metric = r.Metric + interface_metric;
        if (metric < best_metric) {
            best = r.InterfaceIndex;
            best_metric = metric;
        }
    }
    FreeMibTable(routes);
    if (best == 0) return {};
    NET_LUID luid{};
    GUID guid{};
    if (ConvertInterfaceIndexToLuid(best, &luid) != NO_ERROR ||
        ConvertInterfaceLuidToGuid(&luid, &guid) != NO_ERROR)
        return {};
    wchar_t text[64] = {};
    if (StringFromGUID2(guid, text, 64) == 0) return {};
    std::string name;
    for (const wchar_t* c = text; *c; ++c) name += static_cast<char>(*c);  // ASCII only
    return name;
}
