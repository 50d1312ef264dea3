#include "discovery/scan_diff.h"

#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "discovery/discovery_report.h"

namespace {

struct Seen {
    std::string mac;  // empty when unknown
    std::vector<int> ports;
    bool probed = true;  // false: that scan stopped before it asked the host's ports
};

// A port of the earlier scan: a whole number from 1 to 65535, written as one.
int port_number(const nlohmann::json& value) {
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 65535)
        throw std::invalid_argument("a port is " + value.dump() + ", not a port number");
    return value.get<int>();
}

std::string ports_or_dash(const std::vector<int>& ports) {
    return ports.empty() ? "-" : ports_text(ports);
}

}  // namespace

Result<std::vector<std::string>> scan_changes(const std::string& previous_json,
                                              const std::vector<HostRecord>& now) {
    std::vector<std::pair<std::string, Seen>> before;
    try {
        const auto doc = nlohmann::json::parse(previous_json);
        for (const auto& host : doc.at("hosts")) {
            Seen seen;
            if (host.contains("mac") && host["mac"].is_string()) seen.mac = host["mac"];
            if (host.contains("ports") && host["ports"].is_null()) seen.probed = false;
            if (host.contains("ports") && !host["ports"].is_null())
                for (const auto& port : host["ports"]) seen.ports.push_back(port_number(port));
            before.emplace_back(host.at("ip").get<std::string>(), std::move(seen));
        }
    } catch (const std::exception& e) {
        return Failure{std::string("not a scan document: ") + e.what()};
    }
    std::map<std::string, const HostRecord*> current;
    for (const auto& host : now) current[host.ip] = &host;
    std::map<std::string, bool> known;
    std::vector<std::string> lines;
    for (const auto& [ip, seen] : before) {
        known[ip] = true;
        const auto found = current.find(ip);
        if (found == current.end()) {
            lines.push_back("- " + display_text(ip) + " vanished");
            continue;
        }
        const HostRecord& host = *found->second;
        const std::string mac = host.mac.value_or("");
        if (!mac.empty() && !seen.mac.empty() && mac != seen.mac)
            lines.push_back("~ " + ip + " MAC " + display_text(seen.mac) + " -> " + mac);
        // Ports not asked in one of the scans are unknown there, not closed.
        if (host.probed && seen.probed && host.ports != seen.ports)
            lines.push_back("~ " + ip + " ports " + ports_or_dash(seen.ports) + " -> " +
                            ports_or_dash(host.ports));
    }
    for (const auto& host : now)
        if (!known.count(host.ip)) lines.push_back("+ " + host.ip + " appeared");
    return lines;
}
