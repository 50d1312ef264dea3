#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discovery/host_record.h"

// What a scan was and what it found, for machine-readable output.
struct ScanSummary {
    std::string range;
    std::string engine;  // "fast (datagram socket)", "classic"
    std::chrono::system_clock::time_point started, ended;
};

// One host: ip, evidence, rtt_ms (null when unknown), ports, mac, vendor, mdns_name, dns_name,
// netbios (name, workgroup, mac; null when none answered), names (every name with its source,
// best first), snmp (sysName, sysDescr, sysUpTime; null when not read).
nlohmann::ordered_json host_json(const HostRecord& host);

// The whole scan: range, started, ended (UTC, ISO 8601), engine, hosts.
nlohmann::ordered_json scan_json(const ScanSummary& summary, const std::vector<HostRecord>& hosts);
