#include "discovery/topology_layout.h"

#include <gtest/gtest.h>

namespace {
HostRecord host(const std::string& ip, std::vector<int> ports = {}) {
    HostRecord h;
    h.ip = ip;
    h.ports = std::move(ports);
    return h;
}
}  // namespace

TEST(TopologyLayout, FourHostsStandRightTopLeftBottom) {
    const auto nodes = topology_layout({host("a"), host("b"), host("c"), host("d")});
    ASSERT_EQ(nodes.size(), 4u);
    const double expected[4][2] = {{0.85, 0.5}, {0.5, 0.85}, {0.15, 0.5}, {0.5, 0.15}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(nodes[static_cast<std::size_t>(i)].x, expected[i][0], 1e-12);
        EXPECT_NEAR(nodes[static_cast<std::size_t>(i)].y, expected[i][1], 1e-12);
    }
}

TEST(TopologyLayout, ColoursFollowTheServicesOffered) {
    EXPECT_EQ(topology_colour({22, 80}), "#2ECC71");
    EXPECT_EQ(topology_colour({443}), "#2ECC71");
    EXPECT_EQ(topology_colour({22, 3389}), "#3498DB");
    EXPECT_EQ(topology_colour({3389}), "#F1C40F");
    EXPECT_EQ(topology_colour({}), "#888888");
}

TEST(TopologyLayout, LabelsPreferTheSnmpNameThenTheMdnsName) {
    HostRecord both = host("198.18.1.10");
    both.snmp =
        SnmpInfo{{"sysName", "core"}, {"sysDescr", std::nullopt}, {"sysUpTime", std::nullopt}};
    both.mdns_name = "core.local";
    HostRecord mdns_only = host("198.18.1.11");
    mdns_only.snmp = SnmpInfo{
        {"sysName", std::nullopt}, {"sysDescr", std::nullopt}, {"sysUpTime", std::nullopt}};
    mdns_only.mdns_name = "printer.local";
    HostRecord empty_name = host("198.18.1.12");
    empty_name.mdns_name = "";
    const auto nodes = topology_layout({both, mdns_only, empty_name});
    EXPECT_EQ(nodes[0].label, "198.18.1.10\ncore");
    EXPECT_EQ(nodes[1].label, "198.18.1.11\nprinter.local");
    EXPECT_EQ(nodes[2].label, "198.18.1.12");
}

TEST(TopologyLayout, LimitsFitThePointsWithMarginsAndWidenAFlatExtent) {
    const auto none = topology_limits({});
    EXPECT_DOUBLE_EQ(none.first.lower, 0.0);
    EXPECT_DOUBLE_EQ(none.second.upper, 1.0);

    const auto four =
        topology_limits(topology_layout({host("a"), host("b"), host("c"), host("d")}));
    EXPECT_NEAR(four.first.lower, 0.15 - 0.035, 1e-12);
    EXPECT_NEAR(four.first.upper, 0.85 + 0.035, 1e-12);

    const auto one = topology_limits(topology_layout({host("a")}));
    EXPECT_NEAR(one.first.lower, 0.5 - 0.0175, 1e-12);
    EXPECT_NEAR(one.second.lower, 0.4, 1e-12);  // no height: widened around the centre line
    EXPECT_NEAR(one.second.upper, 0.6, 1e-12);
}
