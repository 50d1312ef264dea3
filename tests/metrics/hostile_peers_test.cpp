// norvane-cli's two metrics endpoints (the scheduled scan's and the agent's) against peers that
// try to crash them, bloat their answers or take every slot. Runs in the metrics tests' private
// network namespace, so its fixed loopback ports are free.
#include <gmock/gmock.h>

#include <thread>

#include "metrics/http_peer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

constexpr int SCAN_PORT = 9120;
constexpr int AGENT_PORT_FOR_TEST = 50060;
constexpr int AGENT_METRICS_PORT = 9121;

std::string many_ranges(int n) {
    std::string ranges = "bytes=0-";
    for (int i = 1; i < n; ++i) ranges += ",0-";
    return ranges;
}

}  // namespace

TEST(HostilePeers, NoRequestCrashesBloatsOrStarvesEitherEndpointOfNorvaneCli) {
    TempDir dir;
    ChildProcess scan(
        {NORVANE_CLI, "scan", "127.0.0.1", "--every", "0", "--no-ports", "--metrics-listen",
         "127.0.0.1:" + std::to_string(SCAN_PORT), "-q", "--log", (dir / "scan.log").string()},
        dir / "scan.out", dir.path());
    ChildProcess agent(
        {NORVANE_CLI, "agent", "serve", "--listen", "127.0.0.1", "--port",
         std::to_string(AGENT_PORT_FOR_TEST), "--metrics-listen",
         "127.0.0.1:" + std::to_string(AGENT_METRICS_PORT), "--log", (dir / "agent.log").string()},
        dir / "agent.out");
    // The scan's page once its first run has ended (20 s at most).
    bool scanned = false;
    for (int i = 0; i < 400 && !scanned; ++i) {
        std::this_thread::sleep_for(50ms);
        try {
            scanned = http_get(SCAN_PORT).body.find("norvane_scan_hosts_up") != std::string::npos;
        } catch (const std::exception&) {
            // not listening yet
        }
    }
    ASSERT_TRUE(scanned) << read_file(dir / "scan.out");
    // The agent says so once both of its ports listen (10 s at most).
    bool agent_up = false;
    for (int i = 0; i < 200 && !agent_up; ++i) {
        agent_up = read_file(dir / "agent.out").find("Agent listening") != std::string::npos;
        if (!agent_up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(agent_up) << read_file(dir / "agent.out");

    for (const int port : {SCAN_PORT, AGENT_METRICS_PORT}) {
        SCOPED_TRACE(port);
        const std::size_t page = http_get(port).body.size();
        ASSERT_GT(page, 0u);

        // 400 ranges in 1.2 KB: the page once, not 400 times.
        const HttpAnswer ranged = http_get(port, "/metrics", "Range: " + many_ranges(400) + "\r\n");
        EXPECT_EQ(ranged.status, 200);
        EXPECT_LT(ranged.body.size(), 2 * page);

        // A multipart body whose field name is 3,000 characters long.
        const std::string body = "--b\r\nContent-Disposition: form-data; name=\"" +
                                 std::string(3000, 'n') + "\"\r\n\r\nv\r\n--b--\r\n";
        EXPECT_EQ(http_exchange(port,
                                "POST /metrics HTTP/1.1\r\nContent-Type: multipart/form-data; "
                                "boundary=b\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body)
                      .status,
                  405);

        // Eight peers that never end their request leave room for a scraper elsewhere.
        std::vector<std::unique_ptr<HttpPeer>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<HttpPeer>(port));
            slow.back()->send("GET /me HTTP/1.1\r\n");
        }
        const HttpAnswer scrape = http_exchange(port, "GET /metrics HTTP/1.1\r\n\r\n", "127.0.0.2");
        EXPECT_EQ(scrape.status, 200);
        EXPECT_THAT(scrape.body, HasSubstr("reason=\"peer_busy\"} 6\n"));
    }
    EXPECT_TRUE(scan.running()) << read_file(dir / "scan.out");
    EXPECT_TRUE(agent.running()) << read_file(dir / "agent.out");
}

// The agent started before the network came up: a network that appears later is answered
// without a restart, one that goes away no longer is. The test's namespace is its own: a local
// route lets its peers speak from any address of 198.18.77.0/24, whether or not an interface
// sits on that network.
TEST(HostilePeers, TheDefaultPeersFollowTheNetworksThisMachineSitsOnNow) {
    TempDir dir;
    ASSERT_EQ(std::system("ip route add local 198.18.77.0/24 dev lo"), 0);
    ChildProcess agent({NORVANE_CLI, "agent", "serve", "--listen", "0.0.0.0", "--port",
                        std::to_string(AGENT_PORT_FOR_TEST + 1), "--metrics-listen",
                        "0.0.0.0:" + std::to_string(AGENT_METRICS_PORT + 1), "--log",
                        (dir / "agent.log").string()},
                       dir / "agent.out");
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        std::this_thread::sleep_for(50ms);
        up = read_file(dir / "agent.out").find("Agent listening") != std::string::npos;
    }
    ASSERT_TRUE(up) << read_file(dir / "agent.out");
    EXPECT_THAT(read_file(dir / "agent.out"),
                HasSubstr("answering this machine's networks (now 127.0.0.0/8)"));
    const auto status_from_network = [] {
        HttpPeer peer(AGENT_METRICS_PORT + 1, "198.18.77.5");
        peer.send("GET /metrics HTTP/1.1\r\n\r\n");
        return peer.answer().status;
    };
    EXPECT_EQ(status_from_network(), 0);  // not this machine's network yet

    ASSERT_EQ(std::system("ip addr add 198.18.77.1/24 dev lo"), 0);
    EXPECT_EQ(status_from_network(), 200);

    ASSERT_EQ(std::system("ip addr del 198.18.77.1/24 dev lo"), 0);
    EXPECT_EQ(status_from_network(), 0);
    EXPECT_EQ(std::system("ip route del local 198.18.77.0/24 dev lo"), 0);
}
