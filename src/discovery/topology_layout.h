#pragma once

#include <string>
#include <vector>

#include "discovery/host_record.h"

// Where and how one host stands in the radial topology: on a ring of radius 0.35 around the
// centre (0.5, 0.5), the first to the right, the others counter-clockwise.
struct TopologyNode {
    double x = 0, y = 0;
    std::string colour;  // "#RRGGBB"
    std::string label;   // the address, and the name on a second line when there is one
};

inline constexpr double TOPOLOGY_CENTRE = 0.5;
// Up to this many hosts each gets its spoke and its label; above it only the markers are
// drawn (a ring of colours), with a line that says so: thousands of labels are unreadable and
// make the view slow.
inline constexpr std::size_t TOPOLOGY_LABELLED_HOSTS = 256;
inline constexpr double TOPOLOGY_RADIUS = 0.35;

// Grey without open ports; green with 80 or 443; blue with 22; yellow otherwise.
std::string topology_colour(const std::vector<int>& ports);
// The SNMP sysName when present, else the mDNS name, else nothing.
std::string topology_name(const HostRecord& host);
std::vector<TopologyNode> topology_layout(const std::vector<HostRecord>& hosts);

struct AxisRange {
    double lower, upper;
};
// The limits that fit the centre and the host points with a 5 % margin; an axis without
// extent (one host, or two facing each other) is widened to +-0.1 around its value.
std::pair<AxisRange, AxisRange> topology_limits(const std::vector<TopologyNode>& nodes);
