// Probes against real peers on loopback: the ping program, TCP listeners and snmpd.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "core/capabilities.h"
#include "discovery/probes.h"
#include "discovery/snmp_library.h"
#include "support/snmpd_fixture.h"

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

class TcpListener {
  public:
    TcpListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class SnmpProbes : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps = capabilities();
        caps.has_snmp = init_snmp_library();
        set_capabilities(caps);
        ASSERT_TRUE(capabilities().has_snmp);
    }
    void TearDown() override { set_capabilities({}); }

    // snmpd answers a moment after it starts.
    static void wait_until_answering(int port, const std::string& community) {
        for (int i = 0; i < 60; ++i) {
            if (snmp_get_single("127.0.0.1", community, "1.3.6.1.2.1.1.1.0", "2c", port, 0.1, 0))
                return;
            std::this_thread::sleep_for(50ms);
        }
    }
};

}  // namespace

TEST(PingProbe, ArgumentsRoundTheTimeoutUpToWholeSecondsOutsideWindows) {
    using platform::Os;
    EXPECT_THAT(ping_arguments("10.0.0.1", 400, Os::Posix),
                ElementsAre("ping", "-c", "1", "-W", "1", "10.0.0.1"));
    EXPECT_THAT(ping_arguments("10.0.0.1", 1500, Os::Posix),
                ElementsAre("ping", "-c", "1", "-W", "2", "10.0.0.1"));
    EXPECT_THAT(ping_arguments("10.0.0.1", 0, Os::Posix),
                ElementsAre("ping", "-c", "1", "-W", "1", "10.0.0.1"));
    EXPECT_THAT(ping_arguments("10.0.0.1", -5, Os::Posix),
                ElementsAre("ping", "-c", "1", "-W", "1", "10.0.0.1"));
    EXPECT_THAT(ping_arguments("10.0.0.1", 400, Os::Windows),
                ElementsAre("ping", "-n", "1", "-w", "400", "10.0.0.1"));
}

TEST(PingProbe, RealPingOfLoopbackAnswersAndANonAddressDoesNot) {
    EXPECT_TRUE(ping_host("127.0.0.1", 400).value());
    EXPECT_TRUE(ping_host("127.9.9.9", 400).value());
    EXPECT_FALSE(ping_host("-c", 400).value());  // never taken as an option: ping finds no host
    EXPECT_FALSE(ping_host("", 400).value());
}

TEST(PortProbe, ListsOpenPortsInProbeOrder) {
    TcpListener a, b;
    int closed = 0;
    {
        TcpListener gone;
        closed = gone.port();
    }
    EXPECT_EQ(probe_ports("127.0.0.1", {b.port(), closed, a.port()}, 0.3),
              (std::vector<int>{b.port(), a.port()}));
    EXPECT_TRUE(probe_ports("::1", {a.port()}, 0.3).empty());
    EXPECT_TRUE(probe_ports("localhost", {a.port()}, 0.3).empty());
}

TEST_F(SnmpProbes, Version1And2cReadTheSystemGroup) {
    LoopbackSnmpd agent(
        "rocommunity labcomm 127.0.0.1\nsysName loop-agent\nsysDescr Loopback test agent\n");
    wait_until_answering(agent.port(), "labcomm");
    for (const char* version : {"1", "2c"}) {
        const auto info = snmp_poll_basic("127.0.0.1", "labcomm", version, agent.port());
        ASSERT_TRUE(info) << version;
        ASSERT_EQ(info->size(), 3u);
        EXPECT_EQ((*info)[0],
                  (std::pair<std::string, std::optional<std::string>>{"sysName", "loop-agent"}));
        EXPECT_EQ((*info)[1].second, "Loopback test agent");
        EXPECT_EQ((*info)[2].first, "sysUpTime");
        ASSERT_TRUE((*info)[2].second);
        EXPECT_THAT(*(*info)[2].second, testing::MatchesRegex("[0-9]+"));
    }
}

TEST_F(SnmpProbes, MissingObjectsAndWrongCommunityGiveNothing) {
    LoopbackSnmpd agent(
        "view nosysname included .1.3.6.1.2.1.1\n"
        "view nosysname excluded .1.3.6.1.2.1.1.5\n"
        "rocommunity labcomm 127.0.0.1 -V nosysname\n"
        "sysDescr Agent without a name\n");
    wait_until_answering(agent.port(), "labcomm");
    for (const char* version : {"1", "2c"}) {
        const auto info = snmp_poll_basic("127.0.0.1", "labcomm", version, agent.port());
        ASSERT_TRUE(info) << version;
        EXPECT_EQ((*info)[0].second, std::nullopt) << version;  // v1 noSuchName, v2c noSuchObject
        EXPECT_EQ((*info)[1].second, "Agent without a name") << version;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        snmp_get_single("127.0.0.1", "wrong", "1.3.6.1.2.1.1.1.0", "2c", agent.port(), 0.3, 1),
        std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);  // two sends, 0.3 s each, no answer
}

TEST_F(SnmpProbes, WithoutTheClientNothingIsSent) {
    set_capabilities({});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(snmp_get_single("127.0.0.1", "public", "1.3.6.1.2.1.1.1.0"), std::nullopt);
    EXPECT_EQ(snmp_poll_basic("127.0.0.1", "public"), std::nullopt);
    const auto arp = arp_scan("127.0.0.0/30");
    EXPECT_EQ(arp.entries, std::vector<ArpEntry>{});
    EXPECT_THAT(arp.failure, testing::HasSubstr("packet capture is not available"));
    EXPECT_TRUE(mdns_query(2.0).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}
