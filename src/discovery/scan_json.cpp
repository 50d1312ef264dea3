#include "discovery/scan_json.h"

#include "common/time_format.h"

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string utc_text(std::chrono::system_clock::time_point when) {
    return format_time(when, "%Y-%m-%dT%H:%M:%SZ", true);
}

}  // namespace

nlohmann::ordered_json host_json(const HostRecord& host) {
    nlohmann::ordered_json out;
    out["ip"] = host.ip;
    out["evidence"] = host.evidence;
    out["rtt_ms"] = host.rtt_ms ? nlohmann::ordered_json(*host.rtt_ms) : nullptr;
    out["ports"] = host.probed ? nlohmann::ordered_json(host.ports) : nullptr;  // null: unknown
    out["mac"] = host.mac ? optional_text(*host.mac) : nullptr;
    out["vendor"] = optional_text(host.vendor);
    out["mdns_name"] = optional_text(host.mdns_name);
    out["dns_name"] = optional_text(host.dns_name);
    if (host.netbios) {
        out["netbios"] = {{"name", host.netbios->name},
                          {"workgroup", host.netbios->workgroup},
                          {"mac", optional_text(host.netbios->mac)}};
    } else {
        out["netbios"] = nullptr;
    }
    out["names"] = nlohmann::ordered_json::array();
    for (const auto& [name, source] : host_names(host))
        out["names"].push_back({{"name", name}, {"source", source}});
    if (host.snmp) {
        nlohmann::ordered_json snmp = nlohmann::ordered_json::object();
        for (const auto& [name, value] : *host.snmp) snmp[name] = optional_text(value);
        out["snmp"] = snmp;
    } else {
        out["snmp"] = nullptr;
    }
    return out;
}

nlohmann::ordered_json scan_json(const ScanSummary& summary, const std::vector<HostRecord>& hosts) {
    nlohmann::ordered_json out;
    out["range"] = summary.range;
    out["started"] = utc_text(summary.started);
    out["ended"] = utc_text(summary.ended);
    out["engine"] = summary.engine;
    out["hosts"] = nlohmann::ordered_json::array();
    for (const auto& host : hosts) out["hosts"].push_back(host_json(host));
    return out;
}
