// Sockets over Winsock against a listener of the test's own on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>

#include "common/tcp_connect.h"
#include "discovery/probes.h"

using testing::HasSubstr;

namespace {

// A listening socket on 127.0.0.1 and a port the system picked.
class Listener {
  public:
    Listener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(socket_, 8);
        int length = sizeof addr;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() {
        closesocket(socket_);
        WSACleanup();
    }
    int port() const { return port_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

// A port that nothing listens on: one the system handed out and took back.
int closed_port() {
    Listener gone;
    return gone.port();
}

TEST(WindowsSockets, ConnectsToAListenerAndCallsAClosedPortClosed) {
    Listener open;
    const int closed = closed_port();
    const auto opened = tcp_connect("127.0.0.1", open.port(), std::chrono::milliseconds(2000));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, ConnectOutcome::Open);
    const auto refused = tcp_connect("127.0.0.1", closed, std::chrono::milliseconds(2000));
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(*refused, ConnectOutcome::Closed);

    const auto probed =
        probe_tcp_ports("127.0.0.1", {closed, open.port()}, std::chrono::milliseconds(2000));
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, (std::vector<bool>{false, true}));
    EXPECT_EQ(probe_ports("127.0.0.1", {closed, open.port()}, 2.0), std::vector<int>{open.port()});
}

TEST(WindowsSockets, ANameThatCannotBeResolvedSaysWhy) {
    // A label longer than 63 characters is refused before any query is sent.
    const std::string name(64, 'n');
    const auto outcome = tcp_connect(name, 80, std::chrono::milliseconds(500));
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), HasSubstr("cannot resolve '" + name + "': "));
}

}  // namespace
