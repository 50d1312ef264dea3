#include <winsock2.h>
// after winsock2.h
#include <ws2ipdef.h>
#include <ws2tcpip.h>
// after both
#include <iphlpapi.h>

#include <cstdio>

#include "common/os_error.h"
#include "discovery/ipv6_neighbours.h"

namespace {

std::string mac_text(const MIB_IPNET_ROW2& row) {
    char text[18] = {};
    const UCHAR* m = row.PhysicalAddress;
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

}  // namespace

// Windows asks its neighbours itself as its own traffic needs them; Norvane reads what its
// neighbour cache holds (GetIpNetTable2), as an unprivileged program cannot send ICMPv6 to all
// nodes there.
Ipv6LinkScan ipv6_link_neighbours(const std::optional<Ipv6Network>& link,
                                  std::chrono::milliseconds) {
    Ipv6LinkScan scan;
    MIB_IPNET_TABLE2* table = nullptr;
    if (const DWORD rc = GetIpNetTable2(AF_INET6, &table); rc != NO_ERROR || !table) {
        scan.failure = "the IPv6 neighbour cache is unreadable: " + windows_error_text(rc);
        return scan;
    }
    std::vector<ArpEntry> entries;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPNET_ROW2& row = table->Table[i];
        if (row.PhysicalAddressLength != 6 || row.State == NlnsUnreachable ||
            row.State == NlnsIncomplete)
            continue;
        const IN6_ADDR& a = row.Address.Ipv6.sin6_addr;
        if (a.s6_addr[0] == 0xff) continue;  // multicast
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &a, text, sizeof text);
        std::string ip = text;
        if (a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80)
            ip.append(1, '%').append(std::to_string(row.InterfaceIndex));
        entries.push_back({ip, mac_text(row)});
    }
    FreeMibTable(table);
    scan.neighbours = one_address_per_neighbour(std::move(entries), link);
    return scan;
}
