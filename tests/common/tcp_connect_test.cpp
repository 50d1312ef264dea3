#include "common/tcp_connect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/loopback_listener.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(TcpConnect, AddressesAreWrittenAsATechnicianTypesThem) {
    EXPECT_EQ(address_and_port("192.0.2.7", 443), "192.0.2.7:443");
    EXPECT_EQ(address_and_port("2001:db8::7", 443), "[2001:db8::7]:443");
    EXPECT_EQ(address_and_port("printer.lan", 631), "printer.lan:631");
    EXPECT_EQ(host_without_brackets("[::1]"), "::1");
    EXPECT_EQ(host_without_brackets("::1"), "::1");
    EXPECT_EQ(host_without_brackets("[::1"), "[::1");
}

TEST(TcpConnect, ReachesIpv6LoopbackWithOrWithoutBracketsAndSaysWhichAddress) {
    LoopbackListener open("::1");
    ASSERT_TRUE(open.ok()) << "cannot listen on ::1";
    const int closed = closed_port("::1");
    for (const std::string host : {"::1", "[::1]"}) {
        std::string used;
        const auto opened = tcp_connect(host, open.port(), 2s, nullptr, &used);
        ASSERT_TRUE(opened) << host << ": " << opened.error();
        EXPECT_EQ(*opened, ConnectOutcome::Open) << host;
        EXPECT_EQ(used, "::1");
        const auto refused = tcp_connect(host, closed, 2s, nullptr, &used);
        ASSERT_TRUE(refused) << refused.error();
        EXPECT_EQ(*refused, ConnectOutcome::Closed) << host;
    }
    const auto probed = probe_tcp_ports("::1", {closed, open.port()}, 2s);
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, (std::vector<bool>{false, true}));
    const auto answers = tcp_port_answers("::1", {closed, open.port()}, 2s);
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ(*answers, (std::vector<PortAnswer>{PortAnswer::Refused, PortAnswer::Accepted}));
    EXPECT_EQ(resolve_host("[::1]").value(), "::1");
}

TEST(TcpConnect, TextThatIsNoAddressOrNameSaysWhy) {
    const std::string name = std::string(64, 'a') + ".invalid";  // refused before any query
    const auto outcome = tcp_connect(name, 80, 500ms);
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), HasSubstr("cannot resolve '" + name + "': "));
    EXPECT_THAT(probe_tcp_ports("[::1]", {80}, 100ms).error(),
                HasSubstr("not an IPv4 or IPv6 address"));
}

// Run by its own test entry, where /etc/hosts names dual.test on ::1 and on 127.0.0.1.
TEST(TcpConnectDualStack, EachAddressOfANameIsTriedInTheResolversOrder) {
    if (!std::getenv("NORVANE_TEST_DUAL_STACK_HOSTS")) GTEST_SKIP() << "run by its own entry";
    const auto addresses = resolve_addresses("dual.test");
    ASSERT_TRUE(addresses) << addresses.error();
    EXPECT_THAT(*addresses, testing::UnorderedElementsAre("::1", "127.0.0.1"));
    // Whichever comes first refuses; the other one answers, within one time-out in all.
    for (const std::string listening : {"127.0.0.1", "::1"}) {
        LoopbackListener open(listening);
        ASSERT_TRUE(open.ok()) << listening;
        std::string used;
        const auto outcome = tcp_connect("dual.test", open.port(), 2s, nullptr, &used);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, ConnectOutcome::Open) << listening;
        EXPECT_EQ(used, listening);
    }
}
