#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/capabilities.h"
#include "discovery/probes.h"

// net-snmp's client against a real snmpd on loopback: scripts/test-windows.sh starts the agent
// in the test namespace (community "wincomm", sysName "wine-agent") and names its UDP port in
// NORVANE_TEST_SNMPD_PORT.
namespace {

int agent_port() {
    const char* port = std::getenv("NORVANE_TEST_SNMPD_PORT");
    return port ? std::atoi(port) : 0;
}

class WindowsSnmp : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_snmp = true;
        set_capabilities(caps);
        ASSERT_GT(agent_port(), 0) << "no snmpd: run through scripts/test-windows.sh";
    }
    void TearDown() override { set_capabilities({}); }
};

TEST_F(WindowsSnmp, Version1And2cReadTheSystemGroupOfARealAgent) {
    for (const char* version : {"1", "2c"}) {
        const auto info = snmp_poll_basic("127.0.0.1", "wincomm", version, agent_port());
        ASSERT_TRUE(info) << version;
        ASSERT_EQ(info->size(), 3u);
        EXPECT_EQ((*info)[0].first, "sysName");
        EXPECT_EQ((*info)[0].second, "wine-agent") << version;
        EXPECT_EQ((*info)[1].second, "Agent for the Windows tests") << version;
        ASSERT_TRUE((*info)[2].second) << version;
        EXPECT_THAT(*(*info)[2].second, testing::MatchesRegex("\\d+"));
    }
}

// A host without an agent, or the wrong community: nothing, after the library's own tries, as
// on Linux.
TEST_F(WindowsSnmp, NoAgentOrTheWrongCommunityGivesNothing) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        snmp_get_single("127.0.0.1", "wrong", "1.3.6.1.2.1.1.1.0", "2c", agent_port(), 0.3, 1),
        std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
    EXPECT_EQ(
        snmp_get_single("127.0.0.2", "wincomm", "1.3.6.1.2.1.1.1.0", "2c", agent_port(), 0.3, 0),
        std::nullopt);
}

}  // namespace
