// The agent server and client over real loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "agent/agent_server.h"
#include "common/diagnostic_log.h"
#include "support/broken_listener.h"
#include "support/temp_dir.h"
#include "support/thread_sanitizer.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

AgentFacts fixed_facts() {
    return {[] { return std::chrono::system_clock::from_time_t(1797329700); },
            [] { return std::string("TestOS 1.0"); }, [] { return 12.5; }, [] { return 50.0; },
            [] { return std::vector<ArpEntry>{}; }};
}

int threads_now() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

class Agent : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
        options.facts = fixed_facts();
    }
    void TearDown() override {
        if (server) {
            stop->set();
            server->socket->close();
            EXPECT_TRUE(server->thread.join_for(3s));
        }
        diag_log().close();
    }
    void start() {
        auto started = start_agent_server("127.0.0.1", 0, stop, options);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    int port() const { return server->socket->port(); }
    // Sends `bytes` and gives what came back before the server closed ("" for nothing).
    std::string exchange(const std::string& bytes) const {
        TcpConnection conn;
        EXPECT_EQ(tcp_connect("127.0.0.1", port(), 2s, &conn).value(), ConnectOutcome::Open);
        if (!bytes.empty()) {
            EXPECT_TRUE(send_all(conn, bytes, 2s));
        }
        std::string all;
        for (int i = 0; i < 100; ++i) {
            auto part = receive_once(conn, 65536, 3s);
            if (!part || part->empty()) break;
            all += *part;
        }
        return all;
    }
    std::string diag() const { return read_text(dir / "norvane.log"); }

    TempDir dir;
    AgentServerOptions options;
    std::shared_ptr<StopEvent> stop = std::make_shared<StopEvent>();
    std::optional<AgentServer> server;
};

const std::string PING_REPLY = R"({"status": "OK", "time": "2026-12-15T10:15:00"})";

}  // namespace

TEST_F(Agent, EachRequestGetsItsReplyOrAClosedConnection) {
    start();
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {R"({"cmd": "sysinfo"})",
         R"({"status": "OK", "platform": "TestOS 1.0", "cpu": 12.5, "mem": 50.0})"},
        {"{}", PING_REPLY},
        {"\x01\x02 not json", PING_REPLY},
        {std::string("{\"cmd\": \"P\xc3ING\"}"), PING_REPLY},  // the stray byte is dropped
        {R"({"cmd": "SHUTDOWN"})", R"({"status": "ERR", "error": "Unknown command"})"},
        {"{\"cmd\": \"SYSINFO\", \"pad\": \"" + std::string(9000, 'x') + "\"}", PING_REPLY},
        {"[1]", ""},
        {R"({"cmd": 5})", ""},
        {"", ""},  // connects and closes
    };
    for (const auto& c : cases) {
        if (c.request.empty()) {
            TcpConnection conn;
            ASSERT_EQ(tcp_connect("127.0.0.1", port(), 2s, &conn).value(), ConnectOutcome::Open);
            continue;
        }
        EXPECT_EQ(exchange(c.request), c.reply) << c.request.substr(0, 40);
    }
    // The connection that closed unheard was taken before this one (one accept loop, in
    // order), so once every handler has ended, its handler has too.
    EXPECT_EQ(exchange(R"({"cmd": "PING"})"), PING_REPLY);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (server->handlers_active() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->handlers_active(), 0);
    const std::string log = diag();
    int records = 0;
    for (auto at = log.find("ERROR _handle_agent_conn failed"); at != std::string::npos;
         at = log.find("ERROR _handle_agent_conn failed", at + 1))
        ++records;
    EXPECT_EQ(records, 2);  // [1] and {"cmd": 5}; a silent close leaves nothing
}

TEST_F(Agent, TheClientTakesOneReplyAndGivesUpPlainly) {
    start();
    const auto reply = query_agent("127.0.0.1", port(), "SYSINFO", 2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["platform"], "TestOS 1.0");

    // A refused port answers at once.
    const int closed_port = port();
    stop->set();
    server->socket->close();
    ASSERT_TRUE(server->thread.join_for(3s));
    server.reset();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(query_agent("127.0.0.1", closed_port, "SYSINFO", 2s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_THAT(diag(), HasSubstr("ERROR query_agent failed"));

    // A listener that never answers: the time limit of the receive.
    auto silent = TcpListener::open("127.0.0.1", 0, 5).value();
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_EQ(query_agent("127.0.0.1", silent->port(), "SYSINFO", 300ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - waited, 290ms);
}

TEST_F(Agent, RepliesCutAtTheLimitOrSplitDoNotParse) {
    auto raw = TcpListener::open("127.0.0.1", 0, 5).value();
    const std::string big = "{\"status\": \"OK\", \"arp\": \"" + std::string(20000, 'a') + "\"}";
    std::thread peer([&] {
        for (int i = 0; i < 2; ++i) {
            TcpConnection conn;
            PeerAddress from;
            std::string why;
            while (raw->accept(1s, conn, from, why) != TcpListener::Accepted::Connection) {
            }
            (void)receive_once(conn, 8192, 2s);
            if (i == 0) {
                (void)send_all(conn, big, 2s);
            } else {
                (void)send_all(conn, "{\"status\": ", 2s);
                std::this_thread::sleep_for(200ms);
                (void)send_all(conn, "\"OK\"}", 2s);
            }
            std::this_thread::sleep_for(300ms);
        }
    });
    EXPECT_EQ(query_agent("127.0.0.1", raw->port(), "ARP", 2s), std::nullopt);
    EXPECT_EQ(query_agent("127.0.0.1", raw->port(), "ARP", 2s), std::nullopt);
    peer.join();
}

TEST_F(Agent, AStoppedAgentFreesItsPortAtOnceAndClosesItsSocketOnce) {
    start();
    const int first_port = port();
    for (int round = 0; round < 3; ++round) {
        stop->set();
        server->socket->close();
        server->socket->close();  // a second close does nothing
        stop = std::make_shared<StopEvent>();
        auto again = start_agent_server("127.0.0.1", first_port, stop, options);
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(server->thread.join_for(3s));  // the old loop ended
        server = std::move(*again);
        EXPECT_EQ(exchange("{}"), PING_REPLY);
    }
}

TEST_F(Agent, PeersOutsideTheAllowedNetworksAreClosedUnanswered) {
    options.allowed = {{0x0A000000u, 8}};  // 10.0.0.0/8 only
    start();
    EXPECT_EQ(exchange("{}"), "");
    EXPECT_TRUE(Ipv4Network({0x0A000000u, 8}).contains(0x0A010203u));
    EXPECT_FALSE(Ipv4Network({0x0A000000u, 8}).contains(0x7F000001u));
    const auto networks = local_agent_networks();
    EXPECT_TRUE(std::any_of(networks.begin(), networks.end(),
                            [](const Ipv4Network& n) { return n.contains(0x7F000001u); }));
}

TEST_F(Agent, AThousandConnectionsHalfOfThemSilentAllGoodOnesAnswered) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, 4096u) << "needs 4096 open files";
    options.receive_limit = 3s;
    start();
    const int threads_before = threads_now();

    std::vector<TcpConnection> silent(500);
    for (auto& conn : silent)
        ASSERT_EQ(tcp_connect("127.0.0.1", port(), 2s, &conn).value(), ConnectOutcome::Open);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 10; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (query_agent("127.0.0.1", port(), "PING", 2s)) ++answered;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(answered.load(), 500);
    const int threads_during = threads_now();
    EXPECT_LE(threads_during - threads_before, 500 + 20);  // one per silent client, no more
    silent.clear();
    // Once the silent clients left, their handlers end.
    for (int i = 0; i < 100 && threads_now() > threads_before + 5; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_LE(threads_now(), threads_before + 5);
}

TEST_F(Agent, BeyondTheCapNewConnectionsAreClosedAndTheSilentOnesTimeOut) {
    options.max_handlers = 4;
    options.receive_limit = 500ms;
    start();
    std::vector<TcpConnection> silent(4);
    for (auto& conn : silent)
        ASSERT_EQ(tcp_connect("127.0.0.1", port(), 2s, &conn).value(), ConnectOutcome::Open);
    std::this_thread::sleep_for(100ms);  // all four handlers waiting
    EXPECT_EQ(exchange("{}"), "");       // the fifth is closed at once
    std::this_thread::sleep_for(700ms);  // the four waited their 500 ms out
    EXPECT_EQ(exchange("{}"), PING_REPLY);
    EXPECT_THAT(diag(), HasSubstr("agent closed connections unserved: 1 beyond 4 at once"));
}

namespace {

// CPU time this process used, user and system.
std::chrono::microseconds cpu_used() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return std::chrono::seconds(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           std::chrono::microseconds(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

}  // namespace

// Out of descriptors, accept fails while the connection stays waiting: the loop must pause
// instead of spinning, say so once, and serve the connection once descriptors are free again.
TEST_F(Agent, OutOfDescriptorsTheLoopPausesAndServesOnceThereIsRoom) {
    options.max_handlers = 8;
    start();
    TcpConnection client;
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    std::vector<int> fillers;
    {
        // Every descriptor this process may have is taken, then the client connects: the
        // system completes the connection, but the agent cannot take it.
        rlimit low = saved;
        low.rlim_cur = 256;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(probe, 0);
        for (int fd; (fd = ::dup(probe)) >= 0 && fillers.size() < 512;) fillers.push_back(fd);
        fillers.push_back(probe);
        ::close(fillers.back());  // room for the client's own socket
        fillers.pop_back();
        ASSERT_EQ(tcp_connect("127.0.0.1", port(), 2s, &client).value(), ConnectOutcome::Open);
    }
    const auto cpu_before = cpu_used();
    std::this_thread::sleep_for(1s);
    const auto spent = cpu_used() - cpu_before;
    for (const int fd : fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_LT(spent, 200ms) << "the accept loop spun while out of descriptors";

    ASSERT_TRUE(send_all(client, "{\"cmd\": \"ping\"}", 2s));
    const auto reply = receive_once(client, 65536, 3s);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, PING_REPLY);
    EXPECT_THAT(diag(), HasSubstr(" waits for a free descriptor (accepting a connection failed: "
                                  "Too many open files)"));
}

// A listener that breaks for good ends the loop once, with the system's reason, instead of
// leaving a front end that says the agent runs.
TEST_F(Agent, AListenerThatBreaksEndsTheLoopAndSaysWhy) {
    if (THREAD_SANITIZER) GTEST_SKIP() << "the descriptor is replaced under the running loop";
    std::promise<std::string> told;
    options.failed = [&](const std::string& reason) { told.set_value(reason); };
    start();
    ASSERT_TRUE(break_listener(port()));
    auto reason = told.get_future();
    ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reason.get(), "accepting a connection failed: Socket operation on non-socket");
    EXPECT_TRUE(server->thread.join_for(2s));
    EXPECT_THAT(diag(), HasSubstr("ERROR agent stopped answering\n  Message: accepting a "
                                  "connection failed: Socket operation on non-socket"));
}

// A reply nested thousands deep fits the receive limit; printing or comparing it would go down
// level by level and run the client's thread out of stack.
TEST_F(Agent, ARepliesNestedTooDeepIsRefusedWithItsReason) {
    auto raw = TcpListener::open("127.0.0.1", 0, 5).value();
    const std::string deep = std::string(8000, '[') + std::string(8000, ']');
    std::thread peer([&] {
        TcpConnection conn;
        PeerAddress from;
        std::string why;
        for (int i = 0;
             i < 5 && raw->accept(1s, conn, from, why) != TcpListener::Accepted::Connection; ++i) {
        }
        (void)receive_once(conn, 8192, 2s);
        (void)send_all(conn, deep, 2s);
        std::this_thread::sleep_for(300ms);
    });
    const auto reply = ask_agent("127.0.0.1", raw->port(), "SYSINFO", 2s);
    peer.join();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "127.0.0.1:" + std::to_string(raw->port()) +
                                 ": the reply is nested 8000 levels deep (at most 32 are read)");
}

// The served line quotes what the peer sent: no terminal escape, no forged line.
TEST_F(Agent, TheServedLineQuotesACommandThatIsNoPlainWord) {
    std::mutex mutex;
    std::vector<std::string> lines;
    options.served = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    start();
    (void)exchange(R"({"cmd":"\u001b]0;x\u0007\nFORGED 10.9.9.9 SYSINFO"})");
    (void)exchange(R"({"cmd":"sysinfo"})");
    (void)exchange("{\"cmd\":\"" + std::string(100, 'x') + "\"}");
    std::lock_guard lock(mutex);
    EXPECT_THAT(lines, testing::ElementsAre("127.0.0.1 '\\x1b]0;X\\x07\\nFORGED 10.9.9.9 SYSINFO'",
                                            "127.0.0.1 SYSINFO",
                                            "127.0.0.1 '" + std::string(64, 'X') + "\u2026'"));
}

// An interface that reports a prefix of 0 must not let every peer into the window's agent.
TEST(AgentPrivateNetwork, InterfaceNetworksWiderThanASlash8AreLeftOut) {
    if (!std::getenv("NORVANE_TEST_PRIVATE_NETWORK"))
        GTEST_SKIP() << "run by the private-network entry";
    for (const char* setup :
         {"ip link add norvane2 type veth peer name norvane3", "ip link set norvane2 up",
          "ip address add 198.51.100.7/0 dev norvane2",
          "ip address add 203.0.113.9/24 dev norvane2"})
        ASSERT_EQ(std::system(setup), 0) << setup;
    const auto networks = local_agent_networks();
    const auto lets_in = [&](std::uint32_t ip) {
        return std::any_of(networks.begin(), networks.end(),
                           [&](const Ipv4Network& n) { return n.contains(ip); });
    };
    EXPECT_TRUE(lets_in(0xCB007105u));   // 203.0.113.5, the /24
    EXPECT_TRUE(lets_in(0x7F000001u));   // loopback
    EXPECT_FALSE(lets_in(0x08080808u));  // anyone else, though the /0 would hold them
    for (const Ipv4Network& n : networks) EXPECT_GE(n.prefix, 8);
}
