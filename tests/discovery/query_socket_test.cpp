// The mDNS query socket against a UDP peer of the test's own on loopback.
#include "discovery/query_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A UDP socket on 127.0.0.1 at a port the system picked.
class UdpPeer {
  public:
    UdpPeer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            ADD_FAILURE() << "cannot bind the test's peer";
        port_ = ntohs(addr.sin_port);
        const timeval wait{5, 0};  // a datagram that never comes fails the test, not the run
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~UdpPeer() { close(fd_); }
    std::uint16_t port() const { return port_; }
    // Takes one datagram and sends `reply` back to where it came from.
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& reply) {
        std::vector<std::uint8_t> got(512);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto n =
            recvfrom(fd_, got.data(), got.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        return got;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace

TEST(QuerySocket, AQuestionGoesOutAndItsAnswerComesBackWithItsSender) {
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
