#include "discovery/topology_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/text.h"
#include "core/palette.h"

std::string topology_colour(const std::vector<int>& ports) {
    const auto has = [&](int p) { return std::find(ports.begin(), ports.end(), p) != ports.end(); };
    if (ports.empty()) return palette::HOST_NO_PORTS;
    if (has(80) || has(443)) return palette::HOST_WEB;
    if (has(22)) return palette::HOST_SSH;
    return palette::HOST_OTHER;
}

std::string topology_name(const HostRecord& host) {
    if (host.snmp && !host.snmp->empty() && host.snmp->front().second &&
        !host.snmp->front().second->empty())
        return display_text(*host.snmp->front().second);
    if (host.mdns_name && !host.mdns_name->empty()) return display_text(*host.mdns_name);
    // Neither: the best name the lookups found (DNS, else NetBIOS).
    if (const auto names = host_names(host); !names.empty()) return display_text(names[0].name);
    return {};
}

std::vector<TopologyNode> topology_layout(const std::vector<HostRecord>& hosts) {
    std::vector<TopologyNode> nodes;
    const double n = static_cast<double>(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
        const std::string name = topology_name(hosts[i]);
        nodes.push_back({TOPOLOGY_CENTRE + TOPOLOGY_RADIUS * std::cos(angle),
                         TOPOLOGY_CENTRE + TOPOLOGY_RADIUS * std::sin(angle),
                         topology_colour(hosts[i].ports),
                         name.empty() ? hosts[i].ip : hosts[i].ip + "\n" + name});
    }
    return nodes;
}

std::pair<AxisRange, AxisRange> topology_limits(const std::vector<TopologyNode>& nodes) {
    if (nodes.empty()) return {{0.0, 1.0}, {0.0, 1.0}};
    double x0 = TOPOLOGY_CENTRE, x1 = TOPOLOGY_CENTRE, y0 = TOPOLOGY_CENTRE, y1 = TOPOLOGY_CENTRE;
    for (const auto& node : nodes) {
        x0 = std::min(x0, node.x), x1 = std::max(x1, node.x);
        y0 = std::min(y0, node.y), y1 = std::max(y1, node.y);
    }
    const auto fit = [](double lo, double hi) -> AxisRange {
        const double span = hi - lo;
        if (span < 1e-9) return {lo - 0.1, hi + 0.1};
        return {lo - 0.05 * span, hi + 0.05 * span};
    };
    return {fit(x0, x1), fit(y0, y1)};
}
