// The mDNS query socket against a UDP peer of the test's own on loopback (Linux and Windows).
#include "discovery/query_socket.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/udp_peer.h"

using namespace std::chrono_literals;

namespace {
const std::uint32_t LOOPBACK = 0x7F000001;  // 127.0.0.1
}  // namespace

TEST(QuerySocket, AQuestionGoesOutAndItsAnswerComesBackWithItsSender) {
    UdpPeer peer;
    auto opened = QuerySocket::open(LOOPBACK, 1);
    ASSERT_TRUE(opened) << opened.error();
    QuerySocket& query = *opened;
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(query.wait_readable(0ms).value());
    EXPECT_EQ(query.receive(buffer).value(), std::nullopt);  // nothing waits: no failure

    ASSERT_TRUE(query.send_to(LOOPBACK, peer.port(), {0x00, 0x00, 0x01}));
    EXPECT_EQ(peer.answer({0xAA, 0xBB}), (std::vector<std::uint8_t>{0x00, 0x00, 0x01}));
    ASSERT_TRUE(query.wait_readable(5s).value());
    const auto datagram = query.receive(buffer).value();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->size, 2u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(datagram->from_address, LOOPBACK);
    EXPECT_EQ(datagram->from_port, peer.port());
    EXPECT_EQ(query.receive(buffer).value(), std::nullopt);
}
