#include "discovery/discovery_engine.h"

#include <cstdlib>

#include "discovery/fast_discovery.h"
#include "discovery/topology_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "support/line_collector.h"
#include "support/loopback_listener.h"

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// The engine with scripted probes: who answers the ping, after how long, and what else each
// host offers. Nothing leaves the machine.
struct EngineRig {
    DiscoverySettings settings;
    StopEvent stop;
    std::mutex maps_lock;
    ArpMap last_arp{{"stale", "00:00:00:00:00:00"}};
    MdnsMap last_mdns{{"stale", "old.local"}};
    LineCollector log, list;
    std::optional<std::vector<HostRecord>> finished;
    std::map<std::string, std::chrono::milliseconds> answers;  // who answers, and when
    // Who answers only once another is listed alive: an order that holds however slowly the
    // pinger threads happen to start (sleeps alone do not, under a sanitizer).
    std::map<std::string, std::string> answers_after;
    std::atomic<int> pings{0};
    std::vector<int> ping_timeouts;
    std::mutex timeouts_mutex;
    std::vector<std::string> arp_networks;
    std::string arp_failure;            // the scripted ARP sweep breaks off with this
    std::vector<Ipv4Network> attached;  // the default-route interface's networks
    std::function<void(const std::string&)> on_ports;

    DiscoveryContext context() {
        DiscoveryContext ctx{settings,
                             stop,
                             {maps_lock, last_arp, last_mdns},
                             [this](const std::string& l) { log(l); },
                             [](std::function<void()> task) { task(); },
                             [this](const HostRecord& h) { list(host_list_line(h)); },
                             [this](std::vector<HostRecord> r) { finished = std::move(r); },
                             true,
                             true};
        ctx.probes.ping = [this](const std::string& ip, int timeout_ms) {
            ++pings;
            {
                std::lock_guard lock(timeouts_mutex);
                ping_timeouts.push_back(timeout_ms);
            }
            const auto it = answers.find(ip);
            if (it == answers.end()) return false;
            if (const auto after = answers_after.find(ip); after != answers_after.end()) {
                EXPECT_TRUE(log.wait_for("Alive: " + after->second, 10s)) << ip;
            }
            std::this_thread::sleep_for(it->second);
            return true;
        };
        ctx.probes.probe_ports = [this](const std::string& ip) {
            if (on_ports) on_ports(ip);
            return ip.back() == '7' ? std::vector<int>{22, 443} : std::vector<int>{};
        };
        ctx.probes.arp_scan = [this](const std::string& network, double,
                                     const std::function<void(const ArpEntry&)>& on_answer,
                                     double) {
            arp_networks.push_back(network);
            ArpSweep sweep{{{"10.0.0.2", "02:00:00:00:00:02"}, {"10.0.0.7", "02:00:00:00:00:07"}},
                           arp_failure};
            if (on_answer)
                for (const auto& entry : sweep.entries) on_answer(entry);
            return sweep;
        };
        ctx.probes.attached_networks = [this] { return attached; };
        ctx.probes.mdns_query = [](double, const std::vector<std::string>&, const StopEvent*) {
            return MdnsMap{{"10.0.0.5", "printer.local"}};
        };
        ctx.probes.arp_table = [] { return std::vector<ArpEntry>{{"10.0.0.5", std::nullopt}}; };
        ctx.probes.reverse_name = nullptr;  // the rig's addresses are nobody's: no names asked
        ctx.probes.netbios_port = 0;
        ctx.probes.ipv6_neighbours = nullptr;
        ctx.probes.snmp_poll = [](const std::string& ip, const std::string&, const std::string&) {
            SnmpInfo info{
                {"sysName", std::nullopt}, {"sysDescr", std::nullopt}, {"sysUpTime", std::nullopt}};
            if (ip == "10.0.0.2") info[0].second = "core-switch";
            return std::optional<SnmpInfo>(info);
        };
        return ctx;
    }

    void run(const std::vector<std::string>& ips) {
        auto ctx = context();
        const Status looked = discovery_worker(ips, ctx);
        EXPECT_TRUE(looked) << looked.error();
    }
};

std::vector<std::string> addresses(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("10.0.0." + std::to_string(i));
    return out;
}

}  // namespace

TEST(DiscoveryEngine, HostsAreListedInTheOrderTheyAnswered) {
    EngineRig rig;
    rig.settings.update([](auto& s) {
        s.target = "10.0.0.0/24";
        s.snmp_auto = true;
    });
    rig.answers = {{"10.0.0.7", 0ms}, {"10.0.0.2", 0ms}, {"10.0.0.5", 0ms}};
    rig.answers_after = {{"10.0.0.2", "10.0.0.7"}, {"10.0.0.5", "10.0.0.2"}};
    rig.run(addresses(1, 9));
    ASSERT_TRUE(rig.finished);
    std::vector<std::string> order;
    for (const auto& h : *rig.finished) order.push_back(h.ip);
    EXPECT_THAT(order, ElementsAre("10.0.0.7", "10.0.0.2", "10.0.0.5"));
    EXPECT_THAT(rig.list.lines(),
                ElementsAre("10.0.0.7  ports:22,443", "10.0.0.2  ports:-  name:core-switch",
                            "10.0.0.5  ports:-  mDNS:printer.local"));
    EXPECT_THAT(rig.log.lines(),
                ElementsAre("Alive: 10.0.0.7", "Alive: 10.0.0.2", "Alive: 10.0.0.5",
                            "SNMP 10.0.0.7: sysName=None", "SNMP 10.0.0.2: sysName=core-switch",
                            "SNMP 10.0.0.5: sysName=None"));
    EXPECT_EQ((*rig.finished)[0].mac, "02:00:00:00:00:07");
    EXPECT_EQ((*rig.finished)[2].mac, std::nullopt);
    EXPECT_EQ((*rig.finished)[2].mdns_name, "printer.local");
    EXPECT_THAT(rig.arp_networks, ElementsAre("10.0.0.0/24"));
    EXPECT_EQ(rig.last_arp.size(), 2u);
    EXPECT_EQ(rig.last_mdns.at("10.0.0.5"), "printer.local");
}

TEST(DiscoveryEngine, PrescanChoosesTheNetworkAndFallsBackToTheArpTable) {
    EngineRig rig;
    rig.settings.update([](auto& s) { s.target = " 10.0.0.1-10.0.3.255 "; });
    rig.run({"10.0.0.1"});
    EXPECT_THAT(rig.arp_networks, ElementsAre("10.0.0.0/24"));

    EngineRig table;
    auto ctx = table.context();
    ctx.has_packet_capture = false;
    EXPECT_TRUE(discovery_worker({"10.0.0.5"}, ctx));
    EXPECT_EQ(table.last_arp, (ArpMap{{"10.0.0.5", std::nullopt}}));
    EXPECT_TRUE(table.last_mdns.empty());
    EXPECT_TRUE(table.arp_networks.empty());
}

TEST(DiscoveryEngine, PrescanOffPublishesEmptyMapsAndNoMacs) {
    EngineRig rig;
    rig.settings.update([](auto& s) { s.prescan = false; });
    rig.answers = {{"10.0.0.7", 0ms}};
    rig.run(addresses(1, 9));
    EXPECT_TRUE(rig.last_arp.empty());
    EXPECT_TRUE(rig.last_mdns.empty());
    ASSERT_EQ(rig.finished->size(), 1u);
    EXPECT_EQ((*rig.finished)[0].mac, std::nullopt);
}

TEST(DiscoveryEngine, NoAnswerStillFinishes) {
    EngineRig rig;
    rig.run(addresses(1, 30));
    ASSERT_TRUE(rig.finished);
    EXPECT_TRUE(rig.finished->empty());
    EXPECT_TRUE(rig.list.lines().empty());
    EXPECT_EQ(rig.pings, 30);
}

// Only a sweep in which not one ping could be sent fails; one refusal among silent or
// answering addresses, or a stop, is no failure. The finish is reached either way.
TEST(DiscoveryEngine, ASweepThatSentNothingFailsWithTheFirstReason) {
    struct Case {
        const char* name;
        std::set<std::string> refused;  // the others stay silent, or answer if listed
        std::set<std::string> answering;
        bool stopped;
        std::string expected;  // empty: no failure
    };
    const std::string refusal = "cannot start 'ping': No such file or directory";
    const std::vector<Case> cases{
        {"every ping refused",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {},
         false,
         "no ping could be sent: " + refusal},
        {"one ping went out", {"10.0.0.1", "10.0.0.3"}, {}, false, ""},
        {"one host answered", {"10.0.0.1", "10.0.0.3"}, {"10.0.0.2"}, false, ""},
        {"stopped before the sweep", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, {}, true, ""},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.settings.update([](auto& s) { s.prescan = false; });
        auto ctx = rig.context();
        ctx.probes.ping = [&](const std::string& ip, int) -> Result<bool> {
            if (c.refused.count(ip)) return Failure{refusal};
            return c.answering.count(ip) > 0;
        };
        if (c.stopped) rig.stop.set();
        const Status looked = discovery_worker(addresses(1, 3), ctx);
        EXPECT_EQ(looked.error(), c.expected) << c.name;
        EXPECT_TRUE(rig.finished) << c.name;
    }
}

TEST(DiscoveryEngine, StopDuringTheSweepEndsWithAnEmptyResult) {
    EngineRig rig;
    rig.settings.update([](auto& s) { s.prescan = false; });
    for (int i = 1; i <= 254; ++i) rig.answers["10.0.0." + std::to_string(i)] = 2000ms;
    rig.stop.set();
    rig.run(addresses(1, 254));
    ASSERT_TRUE(rig.finished);
    EXPECT_TRUE(rig.finished->empty());
    EXPECT_EQ(rig.pings, 0);
}

// A stop ends the sweep's waits at once, so pingers still pinging outlive the scan, and its
// caller may go at once. Whatever they touch afterwards is their own: the counts are shared with
// them and the callbacks released. Two scans in a row, each caller gone while its pingers wait;
// the sanitizers would see a write into either.
TEST(DiscoveryEngine, PingersAStopLeavesRunningTouchNothingOfTheCallerThatWent) {
    const auto gate = std::make_shared<StopEvent>();  // holds every ping until the end
    std::vector<std::weak_ptr<ScanProgress>> counts;
    for (int scan = 0; scan < 2; ++scan) {
        auto caller = std::make_unique<EngineRig>();
        caller->settings.update([](auto& s) {
            s.prescan = false;
            s.probe_ports = false;
        });
        const auto started = std::make_shared<std::atomic<int>>(0);
        auto ctx = caller->context();
        ctx.probes.ping = [gate, started](const std::string&, int) -> Result<bool> {
            ++*started;
            gate->wait_for(30s);
            return true;
        };
        auto progress = std::make_shared<ScanProgress>();
        ctx.progress = progress;
        counts.push_back(progress);
        std::thread stopper([&caller, started] {
            for (int i = 0; i < 1000 && *started < 4; ++i) std::this_thread::sleep_for(10ms);
            caller->stop.set();
        });
        EXPECT_TRUE(discovery_worker(addresses(1, 8), ctx));
        stopper.join();
        ASSERT_TRUE(caller->finished);
        EXPECT_TRUE(caller->finished->empty());
        EXPECT_GE(*started, 4);
        progress.reset();
        ctx.progress.reset();
        caller.reset();  // the caller's settings, stop request, lines and results go now
    }
    for (const auto& c : counts) EXPECT_FALSE(c.expired()) << "the held pingers own the counts";
    gate->set();  // the pingers answer now, into nothing of the callers'
    for (int i = 0; i < 1000; ++i) {
        if (std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.expired(); }))
            break;
        std::this_thread::sleep_for(10ms);
    }
    for (const auto& c : counts) EXPECT_TRUE(c.expired()) << "a pinger never ended";
}

// A stop lists the hosts probed; the window and the command line also report those found but
// not yet probed, with what the pre-scan knows of them and marked as not probed (their ports are
// unknown, not closed).
TEST(DiscoveryEngine, StopDuringEnrichmentFinishesTheHostInHand) {
    for (const bool report_unprobed : {false, true}) {
        EngineRig rig;
        rig.answers = {{"10.0.0.1", 0ms}, {"10.0.0.2", 0ms}, {"10.0.0.3", 0ms}};
        std::atomic<int> probed{0};
        rig.on_ports = [&](const std::string&) {
            ++probed;
            for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
                EXPECT_TRUE(rig.log.wait_for(std::string("Alive: ") + ip, 10s));
            rig.stop.set();
        };
        const auto shared_progress = std::make_shared<ScanProgress>();
        ScanProgress& progress = *shared_progress;
        auto ctx = rig.context();
        ctx.progress = shared_progress;
        ctx.report_unprobed_after_stop = report_unprobed;
        EXPECT_TRUE(discovery_worker(addresses(1, 3), ctx));
        ASSERT_TRUE(rig.finished);
        EXPECT_EQ(probed, 1);
        EXPECT_EQ(progress.probed, 1u);
        EXPECT_EQ(progress.up, 3u);
        EXPECT_EQ(progress.swept, 3u);
        ASSERT_EQ(rig.finished->size(), report_unprobed ? 3u : 1u);
        for (const auto& host : *rig.finished) {
            EXPECT_EQ(host.evidence, std::vector<std::string>{"icmp"});
            EXPECT_EQ(host.probed, &host == &rig.finished->front()) << host.ip;
            if (host.ip == "10.0.0.2") {
                EXPECT_EQ(host.mac, "02:00:00:00:00:02");
            }
        }
        EXPECT_EQ(rig.list.lines().size(), rig.finished->size());
        if (report_unprobed) {
            EXPECT_THAT(rig.list.lines().back(), testing::EndsWith("  ports:not probed"));
        }
    }
}

TEST(DiscoveryEngine, SettingsChangedMidScanApplyToTheNextHost) {
    EngineRig rig;
    rig.settings.update([](auto& s) { s.prescan = false; });
    rig.answers = {{"10.0.0.7", 0ms}, {"10.0.0.17", 0ms}};
    rig.answers_after = {{"10.0.0.17", "10.0.0.7"}};
    rig.on_ports = [&](const std::string&) {
        rig.settings.update([](auto& s) { s.probe_ports = false; });
    };
    rig.run({"10.0.0.7", "10.0.0.17"});
    ASSERT_EQ(rig.finished->size(), 2u);
    EXPECT_EQ((*rig.finished)[0].ports, (std::vector<int>{22, 443}));
    EXPECT_TRUE((*rig.finished)[1].ports.empty());
}

TEST(DiscoveryEngine, TimeoutTextIsAWholeNumberOr400) {
    for (const auto& [text, ms] : std::vector<std::pair<std::string, int>>{{"400", 400},
                                                                           {" 1500 ", 1500},
                                                                           {"+250", 250},
                                                                           {"-3", -3},
                                                                           {"0", 0},
                                                                           {"", 400},
                                                                           {"0.5", 400},
                                                                           {"abc", 400},
                                                                           {"12ms", 400},
                                                                           {"99999999999", 400}}) {
        EXPECT_EQ(parse_timeout_text(text), ms) << "'" << text << "'";
    }
    EngineRig rig;
    rig.settings.update([](auto& s) {
        s.prescan = false;
        s.timeout_text = "letters";
    });
    rig.run({"10.0.0.1"});
    EXPECT_THAT(rig.ping_timeouts, ElementsAre(400));
}

TEST(DiscoveryEngine, LargeSweepPingsEveryAddressInBatches) {
    EngineRig rig;
    rig.settings.update([](auto& s) { s.prescan = false; });
    for (int i = 1; i <= 254; i += 25) rig.answers["10.0.0." + std::to_string(i)] = 0ms;
    rig.run(addresses(1, 254));
    EXPECT_EQ(rig.pings, 254);
    EXPECT_EQ(rig.finished->size(), rig.answers.size());
}

TEST(DiscoveryEngine, AHostsMacIsNamedByTheVendorOfItsBlock) {
    EngineRig rig;
    auto ctx = rig.context();
    const PrescanMaps maps{{{"10.0.0.2", "b8:27:eb:12:34:56"}, {"10.0.0.3", "02:00:00:00:00:03"}},
                           {}};
    EXPECT_EQ(enrich_host("10.0.0.2", maps, ctx).vendor, "Raspberry Pi Foundation");
    EXPECT_EQ(enrich_host("10.0.0.3", maps, ctx).vendor, std::nullopt);  // locally administered
    EXPECT_EQ(enrich_host("10.0.0.4", maps, ctx).vendor, std::nullopt);
}

// Run by the in-process ICMP sweep's own entry, in a network namespace of its own: only
// loopback answers, 10.0.0.0/24 has no route, and the ARP answers on it are scripted.
TEST(IcmpSweepPrivateNetwork, TheFastScanCountsArpAnswersAndListsHostsInAddressOrder) {
    if (!std::getenv("NORVANE_TEST_ICMP_NAMESPACE")) GTEST_SKIP() << "run by its own entry";
    EngineRig rig;
    rig.settings.update([](auto& s) {
        s.target = "10.0.0.0/24";
        s.timeout_text = "200";
    });
    rig.attached = {{0x0A000001, 24}, {0xC0A80001, 24}};  // 10.0.0.1/24, 192.168.0.1/24
    auto ctx = rig.context();
    std::vector<std::string> notices;
    FastScanOptions options;
    options.retries = 0;
    options.jobs = 3;
    const std::string engine =
        fast_discovery_worker(
            {"127.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.7", "10.0.1.1", "192.168.0.5"}, ctx,
            options, [&](const std::string& line) { notices.push_back(line); })
            .value();
    EXPECT_THAT(engine, testing::StartsWith("fast ("));
    EXPECT_TRUE(notices.empty());
    // Only the addresses of the first target's attached network are asked for, in the smallest
    // network holding them; 192.168.0.5 (another attached network) is only pinged.
    EXPECT_THAT(rig.arp_networks, ElementsAre("10.0.0.0/29"));
    ASSERT_TRUE(rig.finished);
    const auto& hosts = *rig.finished;
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].ip, "127.0.0.1");
    EXPECT_THAT(hosts[0].evidence, ElementsAre("icmp"));
    EXPECT_TRUE(hosts[0].rtt_ms);
    EXPECT_EQ(hosts[1].ip, "10.0.0.2");
    EXPECT_THAT(hosts[1].evidence, ElementsAre("arp"));
    EXPECT_EQ(hosts[1].rtt_ms, std::nullopt);
    EXPECT_EQ(hosts[1].mac, "02:00:00:00:00:02");
    EXPECT_EQ(hosts[2].ip, "10.0.0.7");
    EXPECT_EQ(hosts[2].ports, (std::vector<int>{22, 443}));
    EXPECT_THAT(rig.list.lines(),
                ElementsAre("127.0.0.1  ports:-", "10.0.0.2  ports:-", "10.0.0.7  ports:22,443"));
    EXPECT_EQ(rig.last_arp.size(), 2u);
}

// Echo requests are ignored here; a host still counts when it accepts or refuses a connection
// on a probed port, and an address without a route or ruled out by ARP does not.
TEST(IcmpSweepPrivateNetwork, TheFastScanCountsHostsThatAnswerATcpProbe) {
    if (!std::getenv("NORVANE_TEST_ICMP_NAMESPACE")) GTEST_SKIP() << "run by its own entry";
    std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1" << std::flush;
    struct Restore {
        ~Restore() {
            std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "0" << std::flush;
        }
    } restore;
    LoopbackListener open("127.0.0.1");
    const int closed = open.port() == 65535 ? 65534 : open.port() + 1;
    EngineRig rig;
    rig.settings.update([](auto& s) {
        s.prescan = false;
        s.probe_ports = false;
        s.timeout_text = "200";
    });
    rig.attached = {{0x0A000001, 24}};
    auto ctx = rig.context();
    ctx.probes.probe_ports = [](const std::string&) { return std::vector<int>{}; };
    FastScanOptions options;
    options.retries = 0;
    options.tcp_ports = {open.port(), closed};  // the first port that answers is named
    EXPECT_TRUE(fast_discovery_worker({"127.0.0.1", "127.0.0.2", "10.0.0.3", "192.0.2.1"}, ctx,
                                      options, [](const std::string&) {}));
    ASSERT_TRUE(rig.finished);
    std::map<std::string, std::vector<std::string>> evidence;
    for (const auto& h : *rig.finished) evidence[h.ip] = h.evidence;
    // 127.0.0.1 accepts, 127.0.0.2 refuses (the listener is on 127.0.0.1 only): both count.
    const std::string first = "tcp:" + std::to_string(open.port());
    EXPECT_EQ(evidence, (std::map<std::string, std::vector<std::string>>{{"127.0.0.1", {first}},
                                                                         {"127.0.0.2", {first}}}));
}

// An ARP sweep that breaks off rules nothing out: every attached address is still pinged.
TEST(IcmpSweepPrivateNetwork, AnArpSweepThatBreaksOffLeavesEveryAddressToThePing) {
    if (!std::getenv("NORVANE_TEST_ICMP_NAMESPACE")) GTEST_SKIP() << "run by its own entry";
    EngineRig rig;
    rig.settings.update([](auto& s) {
        s.prescan = false;
        s.timeout_text = "200";
    });
    rig.attached = {{0x7F000001, 8}};  // 127.0.0.1/8: the ARP sweep covers loopback
    rig.arp_failure = "sending a request: Network is down";
    auto ctx = rig.context();
    FastScanOptions options;
    EXPECT_TRUE(
        fast_discovery_worker({"127.0.0.2", "127.0.0.3"}, ctx, options, [](const std::string&) {}));
    ASSERT_TRUE(rig.finished);
    ASSERT_EQ(rig.finished->size(), 2u);
    for (const auto& h : *rig.finished) EXPECT_THAT(h.evidence, ElementsAre("icmp")) << h.ip;
    EXPECT_THAT(rig.arp_networks, ElementsAre("127.0.0.2/31"));
}

// Names come from the devices: a line break or a bidi override in one must not forge a list
// line, a log line or a topology label.
TEST(DiscoveryEngine, NamesFromDevicesAreShownEscaped) {
    HostRecord h;
    h.ip = "10.0.0.5";
    h.ports = {80};
    h.mdns_name = "printer.local\r\n10.9.9.9  ports:22";
    h.snmp = SnmpInfo{{"sysName", "sw\u202Elan"}, {"sysDescr", std::nullopt}, {"sysUpTime", "1"}};
    EXPECT_EQ(host_list_line(h),
              "10.0.0.5  ports:80  mDNS:printer.local\\r\\n10.9.9.9  ports:22  name:sw\\u202elan");
    EXPECT_EQ(topology_name(h), "sw\\u202elan");
}
