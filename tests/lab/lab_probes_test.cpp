// The host probes against the lab's hosts, from the scanner namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/interface_addresses.h"
#include "common/stop_event.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "discovery/netbios_lookup.h"
#include "discovery/probes.h"
#include "lab/lab_layout.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;

namespace {

// For values such as the uptime that change between runs, so a test can check only their shape. An
// absent value and an empty text both give false. The lambda takes unsigned char because
// std::isdigit is undefined for negative char values.
bool all_digits(const std::optional<std::string>& text) {
    return text && !text->empty() &&
           std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); });
}

// Returns a reference into info, or to a static empty value when the key is not there, so info
// must outlive the result. The recorded failure keeps two cases apart: a key present without a
// value is a legitimate answer, a missing key is not. ADD_FAILURE does not stop the test.
const std::optional<std::string>& snmp_value(const SnmpInfo& info, const std::string& key) {
    static const std::optional<std::string> missing;
    for (const auto& [k, v] : info)
        if (k == key) return v;
    ADD_FAILURE() << "no key " << key << " in the SnmpInfo";
    return missing;
}

}  // namespace

// The test main switches both capabilities on whatever the probes said, so a probe that failed at
// start-up shows here and not as skipped work elsewhere.
TEST(LabCapabilities, StartUpProbesSeeTheLabInterface) {
    EXPECT_EQ(default_route_interface(), "lab0");
    EXPECT_TRUE(lab::probe_results().snmp);
    EXPECT_TRUE(lab::probe_results().packet_capture)
        << "root inside the lab may open lab0 for raw frames";
}

TEST(LabPing, AnswersFollowTheHosts) {
    struct Case {
        std::string ip;
        bool answers;
        const char* what;
    };
    // These two addresses are not in lab::hosts(), so they are added by hand; the loop below adds
    // the rest, among them h12, which is up but ignores ping.
    std::vector<Case> cases{{lab::SCANNER_IP, true, "the scanner's own address"},
                            {lab::DEAD_IP, false, "no host"}};
    for (const auto& host : lab::hosts())
        cases.push_back(
            {host.ip, host.answers_ping, host.answers_ping ? "live host" : "ignores ping"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip + " (" + c.what + ")");
        const auto start = Clock::now();
        EXPECT_EQ(ping_host(c.ip, 500).value(), c.answers);
        const double took = lab::seconds_since(start);
        // A silent address costs the whole wait, and 500 ms is rounded up to one second, so its
        // limit is wider: 1 s of waiting leaves 2 s for starting the command on a busy machine.
        if (c.answers)
            EXPECT_LT(took, 1.0);
        else
            EXPECT_LT(took, 3.0) << "a 500 ms timeout becomes -W 1";
    }
}

TEST(LabPorts, EachHostShowsItsOpenPorts) {
    for (const auto& host : lab::hosts()) {
        SCOPED_TRACE(host.ip);
        // Vectors compare in order, so open_ports in the layout must follow the probe order. h12
        // ignores ping but has port 80 open: the port probe must find it without a ping.
        EXPECT_EQ(probe_ports(host.ip), host.open_ports);
    }
    EXPECT_THAT(probe_ports(lab::SCANNER_IP), IsEmpty());
    // The result keeps the order of the list asked for.
    EXPECT_THAT(probe_ports("198.18.1.10", {80, 443, 22}), ElementsAre(80, 22));
}

TEST(LabPorts, AnAddressWithoutHostCostsAtMostTheTimeouts) {
    const auto start = Clock::now();
    // With no host there, nothing refuses the connections and each port runs to its timeout: 4 x
    // 0.5 s = 2 s, which leaves 1 s of slack below the limit.
    EXPECT_THAT(probe_ports(lab::DEAD_IP), IsEmpty());
    EXPECT_LT(lab::seconds_since(start), 3.0) << "four ports of 0.5 s each";
}

TEST(LabSnmp, SingleGetsFollowTheAgents) {
    struct Case {
        std::string ip, version, oid;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"198.18.1.10", "1", lab::SYS_NAME_OID, "lab-h10"},
        {"198.18.1.10", "2c", lab::SYS_NAME_OID, "lab-h10"},
        {"198.18.1.10", "2c", lab::SYS_DESCR_OID, "Norvane lab host h10"},
        {"198.18.1.11", "1", lab::SYS_NAME_OID, std::nullopt},  // noSuchName: outside the view
        {"198.18.1.11", "1", lab::SYS_DESCR_OID, "Norvane lab host h11 (sysName outside the view)"},
        {"198.18.1.11", "2c", lab::SYS_DESCR_OID,
         "Norvane lab host h11 (sysName outside the view)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip + " v" + c.version + " " + c.oid);
        EXPECT_EQ(snmp_get_single(c.ip, lab::COMMUNITY, c.oid, c.version), c.expected);
    }
    // The uptime grows between runs, so only its form is compared: digits alone, without a unit or
    // type prefix.
    EXPECT_TRUE(
        all_digits(snmp_get_single("198.18.1.10", lab::COMMUNITY, lab::SYS_UPTIME_OID, "1")));
    EXPECT_TRUE(
        all_digits(snmp_get_single("198.18.1.11", lab::COMMUNITY, lab::SYS_UPTIME_OID, "2c")));
}

TEST(LabSnmp, WrongCommunityIsSilenceForTwoSendsOfTwoSeconds) {
    const auto start = Clock::now();
    EXPECT_EQ(snmp_get_single("198.18.1.10", "not-labcomm", lab::SYS_NAME_OID, "2c"), std::nullopt);
    const double took = lab::seconds_since(start);
    // The call leaves timeout and retries at their defaults. Two sends of 2 s make about 4 s: a
    // single send would end near 2 s and miss the lower bound, a third would reach 6 s and miss
    // the upper one.
    EXPECT_GT(took, 3.5);
    EXPECT_LT(took, 6.0);
}

TEST(LabSnmp, HostWithoutAgentGivesAbsentWithinItsTimeout) {
    const auto start = Clock::now();
    // Port 161, 0.5 s and no retry: one send, over in about half a second. The 2 s limit would
    // catch a call that ignored these arguments and waited the default 4 s.
    EXPECT_EQ(snmp_get_single("198.18.1.13", lab::COMMUNITY, lab::SYS_NAME_OID, "2c", 161, 0.5, 0),
              std::nullopt);
    EXPECT_LT(lab::seconds_since(start), 2.0);
}

TEST(LabSnmp, PollBasicReadsTheSystemGroup) {
    for (const std::string version : {"1", "2c"}) {
        SCOPED_TRACE("v" + version);
        const auto info = snmp_poll_basic("198.18.1.10", lab::COMMUNITY, version);
        ASSERT_TRUE(info.has_value());
        // ElementsAre fixes the number and the order of the keys as well as their names.
        ASSERT_THAT(*info, ElementsAre(Key("sysName"), Key("sysDescr"), Key("sysUpTime")));
        EXPECT_EQ(snmp_value(*info, "sysName"), "lab-h10");
        EXPECT_EQ(snmp_value(*info, "sysDescr"), "Norvane lab host h10");
        EXPECT_TRUE(all_digits(snmp_value(*info, "sysUpTime")));
    }
}

TEST(LabSnmp, VersionOneAgentLackingSysNameStillGivesTheOthers) {
    const auto info = snmp_poll_basic("198.18.1.11", lab::COMMUNITY, "1");
    ASSERT_TRUE(info.has_value());
    // The key sysName must be listed although it has no value. In SNMP version 1 one unknown name
    // makes the agent answer the whole request with an error, so the other two values must survive
    // that.
    ASSERT_THAT(*info, ElementsAre(Key("sysName"), Key("sysDescr"), Key("sysUpTime")));
    EXPECT_EQ(snmp_value(*info, "sysName"), std::nullopt);
    EXPECT_EQ(snmp_value(*info, "sysDescr"), "Norvane lab host h11 (sysName outside the view)");
    EXPECT_TRUE(all_digits(snmp_value(*info, "sysUpTime")));
}

TEST(LabArpScan, SweepGivesEveryHostsMacAndLeavesTheKernelTableEmpty) {
    // Starting from an empty table is what gives the last table check its meaning: any entry found
    // then came from the sweep.
    lab::flush_lab_arp();
    ASSERT_EQ(lab::kernel_neighbours(), "");
    std::map<std::string, std::string> expected;
    // host_mac() reads each address inside the host's own namespace, so collecting the expected
    // values puts nothing into the scanner's table.
    for (const auto& host : lab::hosts())
        expected[host.ip] = lab::host_mac(host.name);  // .12 too: it answers ARP

    const auto start = Clock::now();
    const auto sweep = arp_scan(lab::LAB_NETWORK, 2.0);
    EXPECT_EQ(sweep.failure, "");
    const auto& entries = sweep.entries;
    const double took = lab::seconds_since(start);

    std::map<std::string, std::string> found;
    for (const auto& e : entries) {
        ASSERT_TRUE(e.mac.has_value()) << e.ip;
        found[e.ip] = *e.mac;
    }
    EXPECT_EQ(found, expected);
    // The map above folds repeated addresses into one, so only this count notices a host listed
    // twice.
    EXPECT_EQ(entries.size(), expected.size()) << "one entry per answered request";
    EXPECT_EQ(lab::kernel_neighbours(), "") << "the sweep goes around the kernel's ARP";
    // The sweep listens for its full 2 s even when every host has answered early.
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 5.0);
}

TEST(LabArpScan, TextThatIsNoNetworkGivesNothing) {
    const auto sweep = arp_scan("not a network", 0.2);
    EXPECT_THAT(sweep.entries, IsEmpty());
    EXPECT_EQ(sweep.failure, "not an IPv4 network in prefix notation: 'not a network'");
}

// h10 answers the service enumeration, h12 only address questions, and h13 runs avahi with
// Debian's default publishing (addresses, no service): the reverse questions name all three.
TEST(LabMdns, QueryFindsTheNamesOfServiceAndAddressOnlyResponders) {
    const auto start = Clock::now();
    const auto names = mdns_query(2.0);
    EXPECT_LT(lab::seconds_since(start), 4.0);
    EXPECT_THAT(names, ElementsAre(Key("198.18.1.10"), Key("198.18.1.12"), Key("198.18.1.13")));
    for (const auto& host : lab::hosts()) {
        // The EXPECT above does not end the test, so a missing address must be skipped here or
        // at() would throw.
        if (host.mdns && names.contains(host.ip)) {
            EXPECT_THAT(names.at(host.ip), StartsWith(*host.mdns));
        }
    }
}

TEST(LabArpTable, FallbackListsThePingedHosts) {
    lab::flush_lab_arp();
    ASSERT_TRUE(ping_host("198.18.1.10", 500).value());
    ASSERT_TRUE(ping_host("198.18.1.11", 500).value());
    // operator[] adds an empty entry for an address it does not find, so the address expected to
    // be absent is looked up with contains() only.
    std::map<std::string, std::optional<std::string>> table;
    for (const auto& e : arp_table_fallback()) table[e.ip] = e.mac;
    EXPECT_EQ(table["198.18.1.10"], lab::host_mac("h10"));
    EXPECT_EQ(table["198.18.1.11"], lab::host_mac("h11"));
    EXPECT_FALSE(table.contains("198.18.1.13")) << "not pinged since the flush";
}

// A host on the link that answers every query with a stream of large replies: the lookup still
// ends at its time and at a stop request, keeps no name outside the scan, and only the lab's
// own addresses are named.
TEST(LabMdns, AHostStreamingAnswersNeitherHoldsTheLookupNorFillsIt) {
    const std::string ready = "/tmp/nvlab-mdns-flood-" + std::to_string(getpid());
    // A file left by an earlier run with the same process ID would end the wait below before the
    // flood has started.
    std::remove(ready.c_str());
    // The flood runs in the background with its output sent away: if it kept the pipe open,
    // run_command() would read until it exits. Only the process ID from echo comes back.
    const std::string command = "ip netns exec nvlab-h11 /usr/bin/python3 '" TEST_SOURCE_DIR
                                "/lab/mdns_flood.py' --ready '" +
                                ready +
                                "' --address 198.18.1.11 --seconds 6 --lifetime 20 "
                                ">/dev/null 2>&1 & echo $!";
    // The destructor also stops the flood when an ASSERT leaves the test early.
    struct Flood {
        std::string pid;
        ~Flood() { lab::run_command("kill " + pid + " 2>/dev/null"); }  // later scans see no flood
    } flood{strip(lab::run_command(command).output)};
    // Waits at most 100 x 50 ms = 5 s.
    for (int i = 0; i < 100 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the flooding host did not start";

    auto start = Clock::now();
    const auto names = mdns_query(2.0);
    EXPECT_LT(lab::seconds_since(start), 3.0) << "held past its time by the stream";
    for (const auto& [address, name] : names) EXPECT_THAT(address, StartsWith("198.18.1."));
    EXPECT_THAT(names, Contains(Key("198.18.1.11")));  // the flooding host's own name counts

    StopEvent stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.set();
    });
    start = Clock::now();
    (void)mdns_query(10.0, {"198.18.1.10"}, &stop);
    // The thread uses stop and must be joined before either goes out of scope. The stop comes
    // after 300 ms of a 10 s lookup, so staying below 1.5 s shows that the stop ended it.
    stopper.join();
    EXPECT_LT(lab::seconds_since(start), 1.5) << "the stop request waited for the stream";
    std::remove(ready.c_str());
}

// NetBIOS node status, all hosts asked at once: Samba's nmbd on h13 (its unit ID is all zeros,
// so no MAC), a reply cut short inside its name table on h11, and h10 with nothing on UDP 137
// (its port unreachable is passed over: the host costs its limit, no more).
TEST(LabNetbios, SambaNamesItselfACutReplyAndASilentPortGiveNothing) {
    NetbiosLookups lookups(std::chrono::milliseconds(1000));
    const auto start = Clock::now();
    // All three are started before the first take(), so their waits overlap.
    for (const char* ip : {"198.18.1.10", "198.18.1.11", "198.18.1.13"}) lookups.start(ip);
    // The hosts that send something are taken first. Taking the silent .10 earlier would add its
    // full 1 s limit to the 0.9 s check.
    EXPECT_EQ(lookups.take("198.18.1.13"), (NetbiosInfo{"LAB-H13", "NVLAB", std::nullopt}));
    EXPECT_EQ(lookups.take("198.18.1.11"), std::nullopt);
    EXPECT_LT(lab::seconds_since(start), 0.9) << "an answer ends the wait before the limit";
    EXPECT_EQ(lookups.take("198.18.1.10"), std::nullopt);
    const double took = lab::seconds_since(start);
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 3.0) << "the limit, not twice it";
}
