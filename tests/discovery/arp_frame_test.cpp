#include "discovery/arp_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/hex_bytes.h"

namespace {

const MacAddress OWN_MAC{0x02, 0x00, 0x5e, 0x10, 0x0a, 0x01};
const MacAddress PEER_MAC{0x0c, 0x9d, 0x92, 0x01, 0xab, 0xef};
constexpr std::uint32_t OWN_IP = 0xc612c80a;   // 198.18.200.10
constexpr std::uint32_t PEER_IP = 0xc612c801;  // 198.18.200.1

Bytes peer_reply() {
    return build_arp_frame(ARP_REPLY, OWN_MAC, PEER_MAC, PEER_IP, OWN_MAC, OWN_IP);
}

}  // namespace

TEST(ArpFrame, RequestIsABroadcastWhoHasPaddedToTheEthernetMinimum) {
    const Bytes frame = build_arp_request(OWN_MAC, OWN_IP, 0xc612c8fe);
    const Bytes expected = from_hex(
        "ffffffffffff 02005e100a01 0806"  // Ethernet: broadcast, from us, ARP
        "0001 0800 06 04 0001"            // Ethernet/IPv4, who-has
        "02005e100a01 c612c80a"           // sender: our MAC and 198.18.200.10
        "000000000000 c612c8fe"           // target: unknown MAC, 198.18.200.254
        "000000000000000000000000000000000000");
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame.size(), ETHERNET_MIN_FRAME);
    EXPECT_FALSE(parse_arp_reply(frame));  // a request is no reply
}

TEST(ArpFrame, ReplyRoundTrip) {
    const auto reply = parse_arp_reply(peer_reply());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ip, "198.18.200.1");
    EXPECT_EQ(reply->mac, "0c:9d:92:01:ab:ef");
    EXPECT_EQ(reply->sender_ip, PEER_IP);
    EXPECT_EQ(reply->target_ip, OWN_IP);
    EXPECT_EQ(reply->sender_mac, PEER_MAC);
}

TEST(ArpFrame, CapturedRepliesAsDevicesSendThem) {
    struct Case {
        const char* name;
        const char* hex;
        const char* ip;
        const char* mac;
    };
    const Case cases[] = {
        {"unpadded 42 bytes as the kernel hands them over",
         "02005e100a01 b827ebc0ffee 0806 0001 0800 06 04 0002"
         "b827ebc0ffee c0a80117 02005e100a01 c0a8010a",
         "192.168.1.23", "b8:27:eb:c0:ff:ee"},
        {"padded with trailer bytes",
         "02005e100a01 f4f26d0a0b0c 0806 0001 0800 06 04 0002"
         "f4f26d0a0b0c 0a000001 02005e100a01 0a00000a"
         "deadbeefdeadbeefdeadbeefdeadbeefdead",
         "10.0.0.1", "f4:f2:6d:0a:0b:0c"},
        {"behind one 802.1Q tag",
         "02005e100a01 001122334455 8100 0064 0806 0001 0800 06 04 0002"
         "001122334455 ac100001 02005e100a01 ac10000a",
         "172.16.0.1", "00:11:22:33:44:55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = parse_arp_reply(from_hex(c.hex));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->ip, c.ip);
        EXPECT_EQ(reply->mac, c.mac);
    }
}

TEST(ArpFrame, EverythingButAnEthernetIpv4ReplyIsRefused) {
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"IPv4 ethertype", 13, 0x00},          {"hardware type 6", 15, 0x06},
        {"IPv6 protocol", 16, 0x86},           {"hardware length 8", 18, 8},
        {"protocol length 16", 19, 16},        {"operation 1 (request)", 21, 1},
        {"operation 3 (RARP request)", 21, 3}, {"operation 0x0102", 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = peer_reply();
        frame[c.at] = c.value;
        EXPECT_FALSE(parse_arp_reply(frame));
    }
}

TEST(ArpFrame, ShortFramesAreRefusedAtEveryLength) {
    const Bytes whole = peer_reply();
    for (std::size_t n = 0; n < ARP_PACKET_SIZE; ++n)
        EXPECT_FALSE(parse_arp_reply(std::span(whole).first(n))) << n << " bytes";
    EXPECT_TRUE(parse_arp_reply(std::span(whole).first(ARP_PACKET_SIZE)));

    // A VLAN tag moves the body by four bytes, so 42 bytes no longer hold it.
    Bytes tagged(whole.begin(), whole.begin() + 12);
    for (std::uint8_t b : {0x81, 0x00, 0x00, 0x64}) tagged.push_back(b);
    tagged.insert(tagged.end(), whole.begin() + 12, whole.begin() + ARP_PACKET_SIZE);
    for (std::size_t n = 0; n < tagged.size(); ++n)
        EXPECT_FALSE(parse_arp_reply(std::span(tagged).first(n))) << n << " tagged bytes";
    EXPECT_TRUE(parse_arp_reply(tagged));
}

TEST(ArpFrame, MacTextIsLowerCaseWithLeadingZeros) {
    EXPECT_EQ(format_mac({0x00, 0x0a, 0xff, 0xa0, 0x01, 0xBC}), "00:0a:ff:a0:01:bc");
    EXPECT_EQ(format_mac(BROADCAST_MAC), "ff:ff:ff:ff:ff:ff");
}
