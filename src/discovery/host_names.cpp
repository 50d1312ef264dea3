/*
 * Gathers the names a host record holds, tagged with their source, in the fixed order DNS, mDNS,
 * NetBIOS, SNMP, and turns such tags into display labels.
 */
#include "discovery/host_record.h"

std::vector<HostName> host_names(const HostRecord& host) {
    std::vector<HostName> names;
    const auto add = [&names](const std::optional<std::string>& name, const char* source) {
        if (name && !name->empty()) names.push_back({*name, source});
    };
    add(host.dns_name, "dns");
    add(host.mdns_name, "mdns");
    if (host.netbios) add(host.netbios->name, "netbios");
    // The first pair alone can supply the name; if its value is empty, later pairs are not tried.
    if (host.snmp && !host.snmp->empty()) add(host.snmp->front().second, "snmp");
    return names;
}

std::string name_source_label(const std::string& source) {
    if (source == "dns") return "DNS";
    if (source == "mdns") return "mDNS";
    if (source == "netbios") return "NetBIOS";
    if (source == "snmp") return "SNMP";
    return source;
}
