// The agent over Winsock on loopback: the listener, the handler threads and the client.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>

#include <thread>

#include "agent/agent_server.h"
#include "common/platform_name.h"

using namespace std::chrono_literals;

namespace {

AgentServerOptions fixed_options() {
    AgentServerOptions options;
    options.facts.platform = [] { return std::string("TestOS 1.0"); };
    options.facts.now = [] { return std::chrono::system_clock::from_time_t(1797329700); };
    return options;
}

// One request and its reply; returns once the agent has closed the connection, so no accepted
// socket is left on the port when the test binds it again (Wine refuses that bind while one is).
std::string exchange(int port, const std::string& request) {
    TcpConnection conn;
    EXPECT_EQ(tcp_connect("127.0.0.1", port, 2s, &conn).value(), ConnectOutcome::Open);
    EXPECT_TRUE(send_all(conn, request, 2s));
    auto reply = receive_once(conn, 65536, 3s);
    if (reply && !reply->empty()) {
        EXPECT_EQ(receive_once(conn, 1, 3s).value(), "");
    }
    return reply ? *reply : "receive failed: " + reply.error();
}

}  // namespace

TEST(AgentOnWindows, ServesRequestsStopsAndBindsItsPortAgainAtOnce) {
    auto stop = std::make_shared<StopEvent>();
    auto server = start_agent_server("127.0.0.1", 0, stop, fixed_options());
    ASSERT_TRUE(server) << server.error();
    const int port = server->socket->port();
    EXPECT_EQ(exchange(port, "{\"cmd\": \"ping\"}"),
              "{\"status\": \"OK\", \"time\": \"2026-12-15T10:15:00\"}");
    EXPECT_EQ(exchange(port, "[1]"), "");  // closed without a reply

    stop->set();
    server->socket->close();
    // Wine keeps a closed listener alive while its thread still waits on it, and refuses a
    // bind to its port meanwhile ("Access denied"): the port is bound again once the old
    // agent has ended, which on Windows itself is no condition.
    ASSERT_TRUE(server->thread.join_for(3s));
    auto again =
        start_agent_server("127.0.0.1", port, std::make_shared<StopEvent>(), fixed_options());
    ASSERT_TRUE(again) << again.error();
    const auto reply = query_agent("127.0.0.1", port, "SYSINFO", 2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["platform"], "TestOS 1.0");
    again->socket->close();
    EXPECT_TRUE(again->thread.join_for(3s));
    EXPECT_EQ(query_agent("127.0.0.1", port, "PING", 1s), std::nullopt);  // refused
}

TEST(AgentOnWindows, ASilentClientIsClosedAfterTheReceiveLimit) {
    auto options = fixed_options();
    options.receive_limit = 300ms;
    auto server = start_agent_server("127.0.0.1", 0, nullptr, options);
    ASSERT_TRUE(server) << server.error();
    TcpConnection silent;
    ASSERT_EQ(tcp_connect("127.0.0.1", server->socket->port(), 2s, &silent).value(),
              ConnectOutcome::Open);
    const auto waited = std::chrono::steady_clock::now();
    const auto closed = receive_once(silent, 16, 5s);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(*closed, "");
    EXPECT_LT(std::chrono::steady_clock::now() - waited, 3s);
    server->socket->close();
    EXPECT_TRUE(server->thread.join_for(3s));
    EXPECT_FALSE(platform_name().empty());
}

TEST(AgentOnWindows, TheReceiveLimitHoldsOnAnAcceptedSocket) {
    auto listener = TcpListener::open("127.0.0.1", 0, 5).value();
    TcpConnection client;
    ASSERT_EQ(tcp_connect("127.0.0.1", listener->port(), 2s, &client).value(),
              ConnectOutcome::Open);
    TcpConnection served;
    PeerAddress peer;
    std::string reason;
    ASSERT_EQ(listener->accept(2s, served, peer, reason), TcpListener::Accepted::Connection)
        << reason;
    const auto start = std::chrono::steady_clock::now();
    const auto got = receive_once(served, 16, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got);
    EXPECT_EQ(got.error_code(), RECEIVE_TIMED_OUT) << got.error();
    EXPECT_LT(took, 2s);
}

// Another program binding the agent's port with SO_REUSEADDR would otherwise share it and
// receive some of its queries; a second agent would start without a word.
TEST(AgentOnWindows, NoOtherSocketBindsTheAgentsPort) {
    auto listener = TcpListener::open("0.0.0.0", 0, 5);
    ASSERT_TRUE(listener) << listener.error();
    const int port = (*listener)->port();
    for (const char* host : {"0.0.0.0", "127.0.0.1"}) {
        SOCKET intruder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(intruder, INVALID_SOCKET);
        const BOOL on = TRUE;
        ASSERT_EQ(setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                             sizeof on),
                  0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(port));
        inet_pton(AF_INET, host, &addr.sin_addr);
        EXPECT_EQ(bind(intruder, reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
                  SOCKET_ERROR)
            << host;
        closesocket(intruder);
    }
    auto second = TcpListener::open("0.0.0.0", port, 5);
    ASSERT_FALSE(second);
    EXPECT_THAT(second.error(),
                ::testing::StartsWith("cannot bind 0.0.0.0:" + std::to_string(port) + ": "));
}
