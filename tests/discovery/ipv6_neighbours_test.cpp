/*
 * Turns neighbour table text into address and MAC pairs, reduces them to one address per
 * neighbour, and merges what a link probe heard into a scan's targets. The parsing and reduction
 * tests work on fixed data, so they also pin the order of the results. The link target test
 * follows the networks of the machine it runs on. The scan test replaces the probe with a lambda,
 * so no packet is needed and the number of calls can be counted.
 */
#include "discovery/ipv6_neighbours.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "common/ip_address.h"
#include "discovery/discovery_engine.h"

using testing::ElementsAre;

TEST(Ipv6Neighbours, TheTableGivesEachNeighbourWithAMacAndItsZone) {
    // Only the first two lines count. The 97 entry shows that a MAC is not enough when the state
    // is FAILED, and the last two lines that unreadable or empty text is skipped without an error.
    const char* table =
        "fe80::4e:56ff:fe00:10a lladdr 02:4E:56:00:01:0A router STALE\n"
        "fd00:4e56:1::11 lladdr 02:4e:56:00:01:0b REACHABLE\n"
        "fd00:4e56:1::99  FAILED\n"
        "fd00:4e56:1::98 INCOMPLETE\n"
        "fd00:4e56:1::97 lladdr 02:4e:56:00:01:97 FAILED\n"
        "garbage line\n"
        "\n";
    // The zone goes on the fe80 address alone, since a link-local address means nothing without
    // its interface. The MAC comes out in lower case, so MACs can be compared as text.
    EXPECT_THAT(parse_ipv6_neighbour_table(table, "lab0"),
                ElementsAre(ArpEntry{"fe80::4e:56ff:fe00:10a%lab0", "02:4e:56:00:01:0a"},
                            ArpEntry{"fd00:4e56:1::11", "02:4e:56:00:01:0b"}));
}

// A neighbour heard on its link-local and its other addresses is one host, by the other
// address; the link, when given, keeps its own addresses only.
TEST(Ipv6Neighbours, OneAddressPerNeighbourInsideTheLink) {
    const std::vector<ArpEntry> heard{{"fe80::10%lab0", "02:00:00:00:00:10"},
                                      {"fd00:1::10", "02:00:00:00:00:10"},
                                      {"fe80::11%lab0", "02:00:00:00:00:11"},
                                      {"fd00:2::12", "02:00:00:00:00:12"},
                                      {"fd00:1::2", std::nullopt},
                                      {"fd00:1::10", "02:00:00:00:00:10"}};
    // The host ending in 10 was heard three times and stays once. The entry without a MAC cannot
    // be matched to another, so it stands for itself. A host known only by its link-local address
    // keeps that one and comes after the others.
    EXPECT_THAT(one_address_per_neighbour(heard, std::nullopt),
                ElementsAre(ArpEntry{"fd00:1::10", "02:00:00:00:00:10"},
                            ArpEntry{"fd00:2::12", "02:00:00:00:00:12"},
                            ArpEntry{"fd00:1::2", std::nullopt},
                            ArpEntry{"fe80::11%lab0", "02:00:00:00:00:11"}));
    // Inside fd00:1::/64 the host at fd00:2::12 drops out, and so does the one with only an fe80
    // address, which lies outside that prefix too.
    EXPECT_THAT(one_address_per_neighbour(heard, parse_ipv6_network("fd00:1::/64")),
                ElementsAre(ArpEntry{"fd00:1::10", "02:00:00:00:00:10"},
                            ArpEntry{"fd00:1::2", std::nullopt}));
}

TEST(Ipv6Neighbours, OnlyAnOwnNetworkTooLargeToListIsALinkTarget) {
    bool link_local = false;  // every interface with IPv6 on holds fe80::/64
    try {
        for (const auto& own : local_ipv6_networks())
            link_local = link_local || (own.address[0] == 0xfe && own.address[1] == 0x80);
    } catch (const std::exception& e) {  // no IPv6 here (Wine in a namespace): none is a link
        std::printf("no IPv6 networks: %s\n", e.what());
    }
    // Whether fe80::/64 is a link depends on the machine, so the expected value is what the loop
    // above found.
    EXPECT_EQ(ipv6_link_target("fe80::/64").has_value(), link_local);
    // A /120 leaves 8 bits, or 256 addresses, which can be listed one by one.
    EXPECT_FALSE(ipv6_link_target("fe80::/120"));
    EXPECT_FALSE(ipv6_link_target("2001:db8:77::/64"));  // not this machine's
    EXPECT_FALSE(ipv6_link_target("198.18.1.0/24"));
    EXPECT_FALSE(ipv6_link_target("no range"));
}

// The engines sweep the neighbours after the range's own addresses, with their MACs, and only
// when asked for them.
TEST(Ipv6Neighbours, TheScanAddsTheLinksNeighboursWhenAskedFor) {
    DiscoverySettings settings;
    StopEvent stop;
    std::mutex lock;
    ArpMap arp;
    MdnsMap mdns;
    std::vector<std::string> lines;
    // The task callback runs its task before it returns, so nothing started through it is still
    // running when the results are checked.
    DiscoveryContext ctx{settings,
                         stop,
                         {lock, arp, mdns},
                         [&lines](const std::string& l) { lines.push_back(l); },
                         [](std::function<void()> task) { task(); },
                         [](const HostRecord&) {},
                         [](std::vector<HostRecord>) {}};
    int asked = 0;
    ctx.probes.ipv6_neighbours = [&asked](const std::optional<Ipv6Network>& link,
                                          std::chrono::milliseconds) {
        ++asked;
        // The target is an IPv4 range, so there is no IPv6 network to limit the probe to.
        EXPECT_FALSE(link);
        // The answers come out of order on purpose, and the last one repeats an address the scan
        // already has.
        return Ipv6LinkScan{{{"fd00:1::20", "02:00:00:00:00:20"},
                             {"fd00:1::3", "02:00:00:00:00:03"},
                             {"192.0.2.1", std::nullopt}},
                            ""};
    };
    ArpMap macs;
    settings.update([](auto& v) { v.target = "192.0.2.1-2"; });
    EXPECT_THAT(with_ipv6_neighbours({"192.0.2.1", "192.0.2.2"}, ctx, macs),
                ElementsAre("192.0.2.1", "192.0.2.2"));
    // With the setting at its default the probe is not called and the list comes back as it was.
    EXPECT_EQ(asked, 0);
    settings.update([](auto& v) { v.ipv6_neighbours = true; });
    EXPECT_THAT(with_ipv6_neighbours({"192.0.2.1", "192.0.2.2"}, ctx, macs),
                ElementsAre("192.0.2.1", "192.0.2.2", "fd00:1::3", "fd00:1::20"));
    EXPECT_EQ(macs.at("fd00:1::20"), "02:00:00:00:00:20");
    // Three neighbours were heard and two of them were new. The single line also shows that the
    // first call, with the setting off, logged nothing.
    EXPECT_THAT(lines, ElementsAre("IPv6 neighbours on the link: 3 (2 new)."));
}
