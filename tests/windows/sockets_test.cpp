// Sockets over Winsock against a listener of the test's own on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>

#include "common/tcp_connect.h"
#include "discovery/probes.h"

using testing::HasSubstr;

namespace {

// A listening socket on IPv4 or IPv6 loopback and a port the system picked.
class Listener {
  public:
    // The cleared address leaves the port zero, so bind lets the system choose a free one. A
    // failed bind or listen is not reported here but kept in ok_, so a test can stop with its own
    // message, as the IPv6 one does.
    explicit Listener(int family = AF_INET) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_storage addr{};
        int length = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        }
        ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&addr), length) == 0 &&
              listen(socket_, 8) == 0;
        // Replaces the zero port with the one bind assigned; it comes in network byte order and
        // sits in a different struct for each family.
        getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    }
    // Winsock counts startups, so WSACleanup here undoes just this object's own WSAStartup: the
    // short-lived listener in closed_port leaves another Listener working.
    ~Listener() {
        closesocket(socket_);
        WSACleanup();
    }
    int port() const { return port_; }
    bool ok() const { return ok_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    bool ok_ = false;
};

// A port that nothing listens on: one the system handed out and took back.
int closed_port(int family = AF_INET) {
    Listener gone(family);
    // The port is read before `gone` is destroyed; its socket closes as the function returns.
    return gone.port();
}

TEST(WindowsSockets, ConnectsToAListenerAndCallsAClosedPortClosed) {
    Listener open;
    // Taken while `open` holds its port, so the two numbers differ; in the other order the system
    // could hand the released port to `open`.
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
    // Results follow the order of the ports asked for: the closed one first gives false, then
    // true.
    EXPECT_EQ(*probed, (std::vector<bool>{false, true}));
    // A refusal is told apart from silence: the host is there.
    const auto answers =
        tcp_port_answers("127.0.0.1", {closed, open.port()}, std::chrono::milliseconds(2000));
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ(*answers, (std::vector<PortAnswer>{PortAnswer::Refused, PortAnswer::Accepted}));
    // Unlike the two calls above, this one returns the open port numbers themselves, so the closed
    // one is simply absent.
    EXPECT_EQ(probe_ports("127.0.0.1", {closed, open.port()}, 2.0), std::vector<int>{open.port()});
}

TEST(WindowsSockets, IPv6LoopbackWithOrWithoutBrackets) {
    Listener open(AF_INET6);
    ASSERT_TRUE(open.ok()) << "cannot listen on ::1";
    const int closed = closed_port(AF_INET6);
    for (const std::string host : {"::1", "[::1]"}) {
        std::string used;
        const auto opened =
            tcp_connect(host, open.port(), std::chrono::milliseconds(2000), nullptr, &used);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, ConnectOutcome::Open) << host;
        // The address used is reported without brackets for both spellings.
        EXPECT_EQ(used, "::1");
    }
    const auto probed =
        probe_tcp_ports("::1", {closed, open.port()}, std::chrono::milliseconds(2000));
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, (std::vector<bool>{false, true}));
}

TEST(WindowsSockets, ANameThatCannotBeResolvedSaysWhy) {
    // A label longer than 63 characters is refused before any query is sent.
    const std::string name(64, 'n');
    const auto outcome = tcp_connect(name, 80, std::chrono::milliseconds(500));
    // A name that cannot be resolved is an error, not ConnectOutcome::Closed; the message is
    // matched only up to the colon before the reason.
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), HasSubstr("cannot resolve '" + name + "': "));
}

}  // namespace
