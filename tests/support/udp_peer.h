#pragma once

#include <cstdint>
#include <vector>

// A UDP socket of the test's own on 127.0.0.1 at a port the system picked, one file per system
// (tests/support/udp_peer_posix.cpp, tests/windows/udp_peer_win.cpp). A datagram that never
// comes fails the test after 5 s instead of holding up the run.
class UdpPeer {
  public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Takes one datagram and sends `reply` back to where it came from.
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& reply);

  private:
    long long socket_ = -1;
    std::uint16_t port_ = 0;
};
