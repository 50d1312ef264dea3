#include "discovery/icmp_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "discovery/icmp_packet.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(IcmpPacket, ARequestTurnedIntoAReplyReadsBackItsPayload) {
    const icmp::EchoPayload payload{0x0123456789ABCDEFull, 70000, 987654321012345ull};
    for (bool v6 : {false, true}) {
        std::string packet = icmp::echo_request(v6, 0xBEEF, 0x1234, payload);
        ASSERT_EQ(packet.size(), icmp::ECHO_SIZE);
        if (!v6) {
            EXPECT_EQ(icmp::checksum(packet), 0) << "the checksum covers the message";
        }
        EXPECT_EQ(icmp::parse_echo_reply(packet, v6, false), std::nullopt) << "a request";
        packet[0] = static_cast<char>(v6 ? icmp::ECHO_REPLY_V6 : icmp::ECHO_REPLY_V4);
        const auto reply = icmp::parse_echo_reply(packet, v6, false);
        ASSERT_TRUE(reply) << v6;
        EXPECT_EQ(reply->identifier, 0xBEEF);
        EXPECT_EQ(reply->sequence, 0x1234);
        EXPECT_EQ(reply->payload, payload);
        EXPECT_EQ(icmp::parse_echo_reply(packet.substr(0, 31), v6, false), std::nullopt);
        packet[10] ^= 1;  // someone else's payload
        EXPECT_EQ(icmp::parse_echo_reply(packet, v6, false), std::nullopt);
    }
    // A raw IPv4 socket hands over the IP header first; its length is in the first byte.
    std::string reply = icmp::echo_request(false, 1, 2, payload);
    reply[0] = static_cast<char>(icmp::ECHO_REPLY_V4);
    for (std::size_t header : {20u, 24u}) {
        std::string with_header(header, '\0');
        with_header[0] = static_cast<char>(0x40 | (header / 4));
        EXPECT_EQ(icmp::parse_echo_reply(with_header + reply, false, true)->payload, payload);
    }
    EXPECT_EQ(icmp::parse_echo_reply(std::string(1, '\x4F'), false, true), std::nullopt);
}

namespace {

// Run by its own test entry, in a network namespace of its own where the test may change the
// ICMP settings and queueing of loopback.
bool in_private_network() {
    return std::getenv("NORVANE_TEST_ICMP_NAMESPACE") != nullptr;
}

void allow_datagram_ping(bool allowed) {
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << (allowed ? "0 2147483647" : "1 0");
}

std::vector<std::string> loopback_hosts(int count) {
    std::vector<std::string> ips;
    for (int i = 1; i <= count; ++i) ips.push_back("127.0.0." + std::to_string(i));
    return ips;
}

}  // namespace

TEST(IcmpSweepPrivateNetwork, EverySocketKindFindsEveryAnsweringHostAndNoOther) {
    if (!in_private_network()) GTEST_SKIP() << "run by its own entry";
    // 192.0.2.1 has no route here: its requests go nowhere and it stays silent.
    std::vector<std::string> ips = loopback_hosts(20);
    ips.push_back("192.0.2.1");
    ips.push_back("::1");
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        allow_datagram_ping(kind == IcmpSocketKind::Datagram);
        IcmpSweepOptions options;
        options.only = kind;
        options.timeout = 300ms;
        const auto swept = icmp_sweep(ips, options);
        ASSERT_TRUE(swept) << swept.error();
        EXPECT_EQ(swept->kind, kind);
        for (std::size_t i = 0; i < ips.size(); ++i) {
            const bool silent = ips[i] == "192.0.2.1";
            EXPECT_EQ(swept->rtt_ms[i].has_value(), !silent) << ips[i];
            if (swept->rtt_ms[i]) {
                EXPECT_GE(*swept->rtt_ms[i], 0.0);
                EXPECT_LT(*swept->rtt_ms[i], 300.0);
            }
        }
        EXPECT_EQ(swept->sent, ips.size() + 1) << "one retry, for the silent one";
    }
}

TEST(IcmpSweepPrivateNetwork, ADatagramSocketTheSystemRefusesSaysWhy) {
    if (!in_private_network()) GTEST_SKIP() << "run by its own entry";
    allow_datagram_ping(false);
    IcmpSweepOptions options;
    options.only = IcmpSocketKind::Datagram;
    const auto swept = icmp_sweep({"127.0.0.1"}, options);
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), "cannot open an ICMP socket (datagram socket: Permission denied)");
    EXPECT_THAT(icmp_sweep({"printer.lan"}).error(), HasSubstr("not an IPv4 or IPv6 address"));
}

TEST(IcmpSweepPrivateNetwork, AnUnansweredRequestIsRecoveredByTheRetry) {
    if (!in_private_network()) GTEST_SKIP() << "run by its own entry";
    allow_datagram_ping(true);
    // The system answers no echo request until the first one to 127.0.0.9 has been seen.
    std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1" << std::flush;
    const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(watcher, 0);
    std::thread answer_later([watcher] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        unsigned char packet[1500];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{watcher, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(watcher, packet, sizeof packet, 0);
            const std::size_t header = n > 0 ? (packet[0] & 0x0F) * 4u : 0;
            if (n > static_cast<ssize_t>(header) && packet[header] == icmp::ECHO_REQUEST_V4 &&
                packet[16] == 127 && packet[19] == 9)
                break;
        }
        std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "0" << std::flush;
    });
    IcmpSweepOptions options;
    options.timeout = 200ms;
    options.retries = 20;
    const auto swept = icmp_sweep({"127.0.0.9"}, options);
    answer_later.join();
    ::close(watcher);
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_TRUE(swept->rtt_ms[0].has_value());
    EXPECT_GE(swept->sent, 2u);
}

// Held targets are asked only once released, a target known present only once; those never
// released are not asked at all, unless the gate closes broken off.
TEST(IcmpSweepPrivateNetwork, HeldTargetsAreAskedOnlyOnceReleased) {
    if (!in_private_network()) GTEST_SKIP() << "run by its own entry";
    allow_datagram_ping(true);
    for (const bool whole : {true, false}) {
        TargetGate gate({false, true, true, true});
        IcmpSweepOptions options;
        options.timeout = 300ms;
        options.gate = &gate;
        std::thread other_probe([&gate, whole] {
            std::this_thread::sleep_for(50ms);
            gate.release(1);
            gate.release(1);  // a second answer changes nothing
            gate.close(whole);
            gate.release(2);  // too late: the gate is closed
        });
        const auto swept =
            icmp_sweep({"127.0.0.1", "127.0.0.2", "127.0.0.3", "192.0.2.1"}, options);
        other_probe.join();
        ASSERT_TRUE(swept) << swept.error();
        EXPECT_TRUE(swept->rtt_ms[0]);
        EXPECT_TRUE(swept->rtt_ms[1]);
        EXPECT_EQ(swept->rtt_ms[2].has_value(), !whole);
        EXPECT_FALSE(swept->rtt_ms[3]);
        // Closed whole: .1 and .2 once each. Broken off: .3 and the unrouted one too, with one
        // retry for the silent one.
        EXPECT_EQ(swept->sent, whole ? 2u : 5u);
    }
}
