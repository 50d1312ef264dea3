#include "discovery/wake_on_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "common/ip_address.h"
#include "common/socket_calls.h"
#include "console/child_process.h"

TEST(WakeOnLan, TheMagicPacketIsSixFfThenTheMacSixteenTimes) {
    const auto mac = parse_mac("02:AB:cd:00:11:ff");
    ASSERT_TRUE(mac);
    const auto packet = magic_packet(*mac);
    ASSERT_EQ(packet.size(), 102u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF);
    for (std::size_t i = 6; i < packet.size(); i += 6)
        EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + static_cast<long>(i),
                                            packet.begin() + static_cast<long>(i) + 6),
                  (std::vector<std::uint8_t>{0x02, 0xab, 0xcd, 0x00, 0x11, 0xff}));
    EXPECT_EQ(parse_mac("02-ab-cd-00-11-ff"), mac);
    for (const char* bad :
         {"", "02:ab:cd:00:11", "02:ab:cd:00:11:fg", "02:ab:cd:00:11:ff:00", "02.ab.cd.00.11.ff"})
        EXPECT_FALSE(parse_mac(bad)) << bad;
}

// The broadcast of the attached network that holds the host; none for loopback, for a network
// not attached (the packet would not cross the router) or for what is no IPv4 address.
TEST(WakeOnLan, TheBroadcastIsThatOfTheAttachedNetworkHoldingTheHost) {
    const auto net = [](const char* text) { return *parse_network(text); };
    const std::vector<Ipv4Network> attached{net("0.0.0.0/1"),   net("127.0.0.0/8"),
                                            net("10.0.0.0/8"),  net("192.168.10.0/24"),
                                            net("10.1.0.0/16"), net("198.51.100.7/32")};
    EXPECT_EQ(local_broadcast_for("192.168.10.40", attached).value(), "192.168.10.255");
    EXPECT_EQ(local_broadcast_for("10.1.200.3", attached).value(), "10.1.255.255");  // narrowest
    EXPECT_EQ(local_broadcast_for("10.7.0.3", attached).value(), "10.255.255.255");
    // 172.16.0.9 lies only in the /1, wider than any one link.
    for (const char* refused :
         {"127.0.0.5", "172.16.0.9", "198.51.100.7", "2001:db8::5", "printer"}) {
        const auto broadcast = local_broadcast_for(refused, attached);
        EXPECT_FALSE(broadcast) << refused;
    }
    EXPECT_THAT(local_broadcast_for("172.16.0.9", attached).error(),
                testing::HasSubstr("does not cross a router"));
}

// Run by the private-network entry (in_private_network.sh): the packet goes out as a broadcast
// of the host's network and a listener on this machine hears it, whole.
TEST(WakeOnLanPrivateNetwork, ThePacketIsBroadcastOnTheHostsNetwork) {
    if (!std::getenv("NORVANE_TEST_PRIVATE_NETWORK"))
        GTEST_SKIP() << "run by the private-network entry";
    for (const char* setup : {"ip link add norvane_wol0 type veth peer name norvane_wol1",
                              "ip address add 100.64.77.2/24 dev norvane_wol0",
                              "ip link set norvane_wol1 up", "ip link set norvane_wol0 up"})
        ASSERT_EQ(run_and_wait({"sh", "-c", setup}).value(), 0) << setup;
    Socket listener(socket_calls::open(false, socket_calls::Kind::Datagram));
    ASSERT_TRUE(listener.is_open());
    ASSERT_TRUE(socket_calls::bind_to(listener.native(),
                                      socket_calls::numeric_address("0.0.0.0", 0).value()));
    const int port = socket_calls::bound_port(listener.native());

    const auto sent = wake_on_lan("02:00:5e:10:00:07", "100.64.77.7", port);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, "100.64.77.255:" + std::to_string(port));
    ASSERT_EQ(wait_socket(listener.native(), false, std::chrono::seconds(5)), 1);
    std::uint8_t got[200];
    std::size_t size = 0;
    socket_calls::Address from;
    ASSERT_EQ(socket_calls::receive_from(listener.native(), got, sizeof got, size, from),
              socket_calls::Received::Datagram);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + size),
              magic_packet(*parse_mac("02:00:5e:10:00:07")));

    EXPECT_THAT(wake_on_lan("02:00:5e:10:00:07", "192.88.99.5", port).error(),
                testing::HasSubstr("on no network attached"));
    EXPECT_THAT(wake_on_lan("not a mac", "100.64.77.7", port).error(),
                testing::HasSubstr("not a MAC address"));
}
