#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/udp_peer.h"

UdpPeer::UdpPeer() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    socket_ = fd;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        ADD_FAILURE() << "cannot bind the test's peer";
    port_ = ntohs(addr.sin_port);
    const timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

UdpPeer::~UdpPeer() {
    close(static_cast<int>(socket_));
}

std::vector<std::uint8_t> UdpPeer::answer(const std::vector<std::uint8_t>& reply) {
    const int fd = static_cast<int>(socket_);
    std::vector<std::uint8_t> got(512);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const auto n =
        recvfrom(fd, got.data(), got.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    return got;
}
