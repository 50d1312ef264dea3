/*
 * Plays the answering side of a UDP exchange on loopback: the constructor binds a socket to a port
 * the system picks, and each call to answer takes one datagram and replies to its sender. The
 * handle is kept as a long long and cast back to SOCKET at each use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "support/udp_peer.h"

UdpPeer::UdpPeer() {
    WSADATA data;  // the test's own sockets; Norvane starts Winsock for its own
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    socket_ = static_cast<long long>(s);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        ADD_FAILURE() << "cannot bind the test's peer";
    port_ = ntohs(addr.sin_port);
    // A blocked recvfrom gives up after five seconds, so a missing datagram cannot hang the test.
    const DWORD wait_ms = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
}

UdpPeer::~UdpPeer() {
    closesocket(static_cast<SOCKET>(socket_));
}

std::vector<std::uint8_t> UdpPeer::answer(const std::vector<std::uint8_t>& reply) {
    const auto s = static_cast<SOCKET>(socket_);
    std::vector<std::uint8_t> got(512);
    sockaddr_in from{};
    int length = sizeof from;
    const int n = recvfrom(s, reinterpret_cast<char*>(got.data()), static_cast<int>(got.size()), 0,
                           reinterpret_cast<sockaddr*>(&from), &length);
    // recvfrom returns -1 on a timeout or for a datagram over 512 bytes; both give an empty
    // vector.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    sendto(s, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()), 0,
           reinterpret_cast<sockaddr*>(&from), length);
    return got;
}
