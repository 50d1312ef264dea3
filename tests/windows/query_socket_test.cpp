// The mDNS query socket over Winsock against a UDP peer of the test's own on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "discovery/query_socket.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A UDP socket on 127.0.0.1 at a port the system picked.
class UdpPeer {
  public:
    UdpPeer() {
        WSADATA data;  // the test's own sockets; Norvane starts Winsock for its own
        WSAStartup(MAKEWORD(2, 2), &data);
        fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            ADD_FAILURE() << "cannot bind the test's peer";
        port_ = ntohs(addr.sin_port);
        const DWORD wait_ms = 5000;  // a datagram that never comes fails the test, not the run
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
                   sizeof wait_ms);
    }
    ~UdpPeer() { closesocket(fd_); }
    std::uint16_t port() const { return port_; }
    // Takes one datagram and sends `reply` back to where it came from.
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& reply) {
        std::vector<std::uint8_t> got(512);
        sockaddr_in from{};
        int length = sizeof from;
        const int n =
            recvfrom(fd_, reinterpret_cast<char*>(got.data()), static_cast<int>(got.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &length);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        sendto(fd_, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()), 0,
               reinterpret_cast<sockaddr*>(&from), length);
        return got;
    }

  private:
    SOCKET fd_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

}  // namespace

TEST(QuerySocketOnWindows, AQuestionGoesOutAndItsAnswerComesBackWithItsSender) {
    UdpPeer peer;
    QuerySocket query(INADDR_LOOPBACK, 1);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(query.wait_readable(0ms));
    EXPECT_EQ(query.receive(buffer), std::nullopt);  // nothing waits: no failure

    query.send_to(INADDR_LOOPBACK, peer.port(), {0x00, 0x00, 0x01});
    EXPECT_EQ(peer.answer({0xAA, 0xBB}), (std::vector<std::uint8_t>{0x00, 0x00, 0x01}));
    ASSERT_TRUE(query.wait_readable(5s));
    const auto datagram = query.receive(buffer);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->size, 2u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(datagram->from_address, INADDR_LOOPBACK);
    EXPECT_EQ(datagram->from_port, peer.port());
    EXPECT_EQ(query.receive(buffer), std::nullopt);
}
