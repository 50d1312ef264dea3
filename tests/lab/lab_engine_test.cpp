// Whole scans over the lab's /24: the discovery engine with the real probes, and norvane-cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/stop_event.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_settings.h"
#include "discovery/probes.h"
#include "discovery/range_parser.h"
#include "lab/lab_layout.h"

using testing::Contains;
using testing::IsEmpty;
using testing::Key;
using testing::StartsWith;
using testing::UnorderedElementsAre;

namespace {

// Collects what one run hands to its callbacks, plus the two maps, which the worker fills in place
// through references in the context.
struct ScanOutcome {
    std::vector<std::string> log;
    std::vector<std::string> list_lines;
    std::vector<HostRecord> results;
    // Counts the calls instead of noting that one came, so a second finish would show up as 2.
    int finishes = 0;
    ArpMap arp;
    MdnsMap mdns;
    double seconds = 0;
};

// Runs one scan to its end on the calling thread and returns what it reported. The context holds
// references to the locals declared before it, so those must be declared first and outlive it.
ScanOutcome run_scan(bool prescan, bool ports, bool packet_capture) {
    DiscoverySettings settings;
    settings.update([&](DiscoverySettings::Values& v) {
        v.target = lab::LAB_NETWORK;
        v.timeout_text = "400";
        v.prescan = prescan;
        v.probe_ports = ports;
        // With automatic SNMP off, records carry no SNMP data even though the context below says
        // that SNMP is available.
        v.snmp_auto = false;
    });
    StopEvent stop;
    std::mutex maps_lock;
    ScanOutcome out;
    // Guards `out` against log, host and finish callbacks arriving from different threads; the
    // maps have a lock of their own.
    std::mutex out_lock;
    DiscoveryContext ctx{
        .settings = settings,
        .stop = stop,
        .last_maps = {maps_lock, out.arp, out.mdns},
        .log =
            [&](const std::string& line) {
                std::lock_guard lock(out_lock);
                out.log.push_back(line);
            },
        // The test thread plays the front end: tasks run at once, in the order posted.
        .post = [](std::function<void()> task) { task(); },
        .show_host =
            [&](const HostRecord& host) {
                std::lock_guard lock(out_lock);
                out.list_lines.push_back(host_list_line(host));
            },
        .finish =
            [&](std::vector<HostRecord> results) {
                std::lock_guard lock(out_lock);
                out.results = std::move(results);
                ++out.finishes;
            },
        .has_packet_capture = packet_capture,
        .has_snmp = true,
        .probes = DiscoveryProbes::real(),
    };
    const auto ips = parse_target_range(lab::LAB_NETWORK);
    // A /24 has 256 addresses; without the network and broadcast addresses 254 remain.
    EXPECT_EQ(ips.size(), 254u);
    const auto start = std::chrono::steady_clock::now();
    // Blocks until the scan is over, so the time taken after it covers the whole run.
    const Status looked = discovery_worker(ips, ctx);
    EXPECT_TRUE(looked) << looked.error();
    out.seconds = lab::seconds_since(start);
    // Pingers of a dead address may outlive the worker by up to one ping (-W 1): they touch
    // nothing of this context once the worker has returned, so it goes at once.
    std::lock_guard lock(out_lock);
    return out;
}

// The scanner is added by hand because lab::hosts() does not list it, yet it answers its own ping
// and belongs in the results. A host that ignores ping is left out, and tests add it where ARP
// should find it.
std::set<std::string> answering_ips() {
    std::set<std::string> ips{lab::SCANNER_IP};
    for (const auto& host : lab::hosts())
        if (host.answers_ping) ips.insert(host.ip);
    return ips;
}

// Returns null for an address outside the layout, which for a found address means the scanner's
// own. The pointer refers into lab::hosts() and is not owned by the caller.
const lab::LabHost* lab_host(const std::string& ip) {
    for (const auto& host : lab::hosts())
        if (host.ip == ip) return &host;
    return nullptr;
}

// Rebuilds the port column independently of the code under test: {22, 80} gives "22,80", and an
// empty list gives "-".
std::string ports_text(const std::vector<int>& ports) {
    if (ports.empty()) return "-";
    std::string text;
    for (int p : ports) text += (text.empty() ? "" : ",") + std::to_string(p);
    return text;
}

bool has_line_ending_with(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.ends_with(tail); });
}

// The cells of the host table's row for `ip` in norvane-cli's output: address, up by, RTT,
// MAC, vendor, name, open ports (cells are two or more spaces apart); empty without a row.
std::vector<std::string> table_row(const std::vector<std::string>& lines, const std::string& ip) {
    for (const auto& line : lines) {
        if (!line.starts_with(ip + "  ")) continue;
        std::vector<std::string> cells;
        std::size_t at = 0;
        while (at < line.size()) {
            const auto gap = line.find("  ", at);
            cells.push_back(line.substr(at, gap == std::string::npos ? gap : gap - at));
            if (gap == std::string::npos) break;
            // With only spaces left this gives npos, which ends the loop without adding an empty
            // cell.
            at = line.find_first_not_of(' ', gap);
        }
        return cells;
    }
    return {};
}
// Indexes into the cells of table_row, so the order must follow the table's columns. It is
// unscoped so that a name can serve directly as an index.
enum Cell { ADDRESS, UP_BY, RTT, MAC, VENDOR, NAME, PORTS };

// Shared by the engine and the command-line tests: an Alive line stands for a ping answer, so the
// host known by ARP alone must not have one.
void expect_alive_lines(const std::vector<std::string>& log) {
    for (const auto& ip : answering_ips())
        EXPECT_TRUE(has_line_ending_with(log, "Alive: " + ip)) << ip;
    EXPECT_FALSE(has_line_ending_with(log, "Alive: 198.18.1.12")) << "ignores ping";
    EXPECT_FALSE(has_line_ending_with(log, "Alive: " + lab::DEAD_IP));
}

// The last octet of a lab address, for comparing orders; -1 for none.
int range_order(const std::string& ip) {
    // The octet is compared as a number because as text "9" would sort after "10". The -1 lets the
    // first address of a list pass a "greater than the previous" check.
    return ip.empty() ? -1 : std::stoi(ip.substr(ip.rfind('.') + 1));
}

}  // namespace

TEST(LabEngine, PreScanSweepFindsThePingAnsweringHostsWithMacsPortsAndNames) {
    const auto scan = run_scan(/*prescan=*/true, /*ports=*/true, /*packet_capture=*/true);
    EXPECT_EQ(scan.finishes, 1);
    // About 250 addresses stay silent; waiting up to a second for one after the other would take
    // some four minutes, so this bound holds only if pings overlap.
    EXPECT_LT(scan.seconds, 30.0);
    expect_alive_lines(scan.log);

    // The pre-scan's maps: every host answers ARP, also the one that ignores ping.
    std::map<std::string, std::optional<std::string>> expected_arp;
    for (const auto& host : lab::hosts()) expected_arp[host.ip] = lab::host_mac(host.name);
    // Compares the whole map, so an entry for the scanner itself or for an absent address would
    // fail as well.
    EXPECT_EQ(scan.arp, expected_arp);
    EXPECT_THAT(scan.mdns,
                UnorderedElementsAre(Key("198.18.1.10"), Key("198.18.1.12"), Key("198.18.1.13")));

    std::set<std::string> found;
    for (const auto& r : scan.results) found.insert(r.ip);
    EXPECT_EQ(found, answering_ips());
    // The set above has merged duplicates, so a host reported twice makes the result list longer
    // than the set.
    EXPECT_EQ(scan.results.size(), found.size()) << "each host once";
    // Fatal on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(scan.list_lines.size(), scan.results.size());

    for (std::size_t i = 0; i < scan.results.size(); ++i) {
        const auto& r = scan.results[i];
        SCOPED_TRACE(r.ip);
        EXPECT_TRUE(r.alive);
        EXPECT_EQ(r.snmp, std::nullopt) << "automatic SNMP is off";
        const auto* host = lab_host(r.ip);
        if (host) {
            EXPECT_EQ(r.ports, host->open_ports);
            EXPECT_EQ(r.mac, lab::host_mac(host->name));
            if (host->mdns) {
                ASSERT_TRUE(r.mdns_name.has_value());
                // Compares the beginning only, because the reported name may carry a suffix such
                // as .local.
                EXPECT_THAT(*r.mdns_name, StartsWith(*host->mdns));
            } else {
                EXPECT_EQ(r.mdns_name, std::nullopt);
            }
        } else {  // the scanner's own address: no ARP answer, nothing listening
            EXPECT_THAT(r.ports, IsEmpty());
            EXPECT_EQ(r.mac, std::nullopt);
            EXPECT_EQ(r.mdns_name, std::nullopt);
        }
        std::string line = r.ip + "  ports:" + ports_text(r.ports);
        if (r.mdns_name && !r.mdns_name->empty()) line += "  mDNS:" + *r.mdns_name;
        EXPECT_EQ(scan.list_lines[i], line) << "list lines come in result order";
        EXPECT_EQ(host_list_line(r), line);
    }
}

TEST(LabEngine, WithoutPreScanNoMacsAndEmptyMaps) {
    // Capture stays allowed here, so the empty maps come from leaving out the pre-scan and not
    // from a missing capability.
    const auto scan = run_scan(/*prescan=*/false, /*ports=*/false, /*packet_capture=*/true);
    EXPECT_EQ(scan.finishes, 1);
    expect_alive_lines(scan.log);
    EXPECT_THAT(scan.arp, IsEmpty());
    EXPECT_THAT(scan.mdns, IsEmpty());
    std::set<std::string> found;
    for (const auto& r : scan.results) {
        found.insert(r.ip);
        EXPECT_THAT(r.ports, IsEmpty()) << r.ip;
        EXPECT_EQ(r.mac, std::nullopt) << r.ip;
        EXPECT_EQ(r.mdns_name, std::nullopt) << r.ip;
    }
    EXPECT_EQ(found, answering_ips());
    // The whole line must match, which also rules out an mDNS part after the ports.
    for (const auto& ip : answering_ips()) EXPECT_THAT(scan.list_lines, Contains(ip + "  ports:-"));
}

TEST(LabEngine, WithoutPacketCaptureThePreScanReadsTheKernelTable) {
    // Entries left by earlier tests would otherwise turn up in the map. The ping after the flush
    // makes the kernel learn one neighbour's MAC again.
    lab::flush_lab_arp();
    ASSERT_TRUE(
        ping_host("198.18.1.10", 500).value());  // the only entry the table holds at the pre-scan
    const auto scan = run_scan(/*prescan=*/true, /*ports=*/false, /*packet_capture=*/false);
    EXPECT_EQ(scan.finishes, 1);
    ASSERT_TRUE(scan.arp.contains("198.18.1.10"));
    EXPECT_EQ(scan.arp.at("198.18.1.10"), lab::host_mac("h10"));
    // This host answers the sweep, but the sweep comes after the table was read, so its entry is
    // too late for the map.
    EXPECT_FALSE(scan.arp.contains("198.18.1.13"));
    EXPECT_THAT(scan.mdns, IsEmpty()) << "no mDNS lookup without packet capture";
    // Results take their MAC from the pre-scan's map: other hosts that answered the ping still
    // have none.
    for (const auto& r : scan.results) {
        if (r.ip == "198.18.1.10")
            EXPECT_EQ(r.mac, lab::host_mac("h10"));
        else
            EXPECT_EQ(r.mac, std::nullopt) << r.ip;
    }
}

TEST(LabCli, TheClassicEnginePrintsTheSweepTheCountAndTheTable) {
    // NORVANE_CLI is a string literal joined in by the compiler, and the single quotes keep a path
    // with spaces in one piece. If the scan hangs, timeout ends it with a nonzero status, which
    // the check below catches.
    const auto r = lab::run_command("timeout 120 '" NORVANE_CLI "' scan " + lab::LAB_NETWORK +
                                    " --engine classic");
    const auto lines = lab::split_lines(r.output);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery started: 254 addresses."));
    expect_alive_lines(lines);
    // The four are the scanner, .10, .11 and .13, all found by ping.
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery complete. 4 hosts found."));
    const auto h10 = table_row(lines, "198.18.1.10");
    // Fatal, because the lines below index the cells without a bounds check.
    ASSERT_EQ(h10.size(), 7u);
    EXPECT_EQ(h10[UP_BY], "icmp");
    EXPECT_EQ(h10[MAC], lab::host_mac("h10"));
    EXPECT_EQ(h10[NAME], "h10.nvlab.test, lab-h10.local");  // the lab's resolver, then mDNS
    EXPECT_EQ(h10[PORTS], "22,80");
    // at() throws when the row is missing, which gtest reports as a failure, whereas [] on an
    // empty vector would be undefined.
    EXPECT_EQ(table_row(lines, "198.18.1.11").at(PORTS), "443");
    EXPECT_THAT(table_row(lines, "198.18.1.13").at(NAME), StartsWith("h13.nvlab.test, lab-h13"));
    EXPECT_EQ(table_row(lines, "198.18.1.13").at(PORTS), "3389");
    EXPECT_EQ(table_row(lines, lab::SCANNER_IP).at(PORTS), "-");
    // The classic engine lists ping answers only, so this host has no row here although the fast
    // engine finds it.
    EXPECT_THAT(table_row(lines, "198.18.1.12"), IsEmpty());
}

TEST(LabCli, TheFastEngineFindsEveryHostAndThePingIgnoringOneByArp) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string json = "/tmp/nvlab-cli-test-" + std::to_string(::getpid()) + ".json";
    const auto r = lab::run_command("timeout 120 '" NORVANE_CLI "' scan " + lab::LAB_NETWORK +
                                    " --no-ports --json " + json);
    SCOPED_TRACE(r.output);
    ASSERT_EQ(r.status, 0);
    const auto scan = nlohmann::ordered_json::parse(lab::run_command("cat " + json).output);
    // Removed before the checks on its content, so a fatal failure among them leaves no file
    // behind.
    std::remove(json.c_str());
    // The text in brackets names the kind of socket used and depends on the rights of the run, so
    // only the beginning is fixed.
    EXPECT_THAT(scan["engine"].get<std::string>(), testing::StartsWith("fast ("));
    std::set<std::string> expected = answering_ips();
    expected.insert("198.18.1.12");
    std::set<std::string> found;
    std::string previous;
    for (const auto& host : scan["hosts"]) {
        const std::string ip = host["ip"];
        found.insert(ip);
        // Strictly less, so an address listed twice fails here even though the set `found` would
        // hide it.
        EXPECT_LT(range_order(previous), range_order(ip)) << "address order";
        previous = ip;
        // The names come from the mDNS lookup that runs beside the sweep.
        if (const auto* h = lab_host(ip); h && h->mdns) {
            ASSERT_TRUE(host["mdns_name"].is_string()) << ip;
            EXPECT_THAT(host["mdns_name"].get<std::string>(), StartsWith(*h->mdns)) << ip;
        }
        if (ip == "198.18.1.12") {
            // ARP is the sole evidence, and with no echo reply there is no round-trip time to
            // report, hence the null below.
            EXPECT_EQ(host["evidence"], nlohmann::ordered_json::array({"arp"}));
            EXPECT_TRUE(host["rtt_ms"].is_null());
            EXPECT_EQ(host["mac"], lab::host_mac("h12"));
        } else {
            // Looks at the first entry only, so further evidence may follow the ping.
            EXPECT_EQ(host["evidence"][0], "icmp") << ip;
            EXPECT_GT(host["rtt_ms"].get<double>(), 0.0) << ip;
            EXPECT_LT(host["rtt_ms"].get<double>(), 400.0) << ip;
        }
    }
    EXPECT_EQ(found, expected);
}

TEST(LabCli, LastOctetRangeWithSnmpVersionOneAndCsv) {
    // A range without "/" sweeps the /24 of its first address for MACs.
    const std::string csv = "/tmp/nvlab-cli-test-" + std::to_string(::getpid()) + ".csv";
    const auto r =
        lab::run_command("timeout 120 '" NORVANE_CLI "' scan 198.18.1.10-12 --snmp --community " +
                         lab::COMMUNITY + " --snmp-version 1 --csv " + csv);
    const auto lines = lab::split_lines(r.output);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery started: 3 addresses."));
    EXPECT_TRUE(has_line_ending_with(lines, "SNMP 198.18.1.10: sysName=lab-h10"));
    // Names join in a fixed order: the resolver's, then mDNS, then the SNMP sysName.
    EXPECT_EQ(table_row(lines, "198.18.1.10").at(NAME), "h10.nvlab.test, lab-h10.local, lab-h10");
    EXPECT_EQ(table_row(lines, "198.18.1.10").at(PORTS), "22,80");
    EXPECT_EQ(table_row(lines, "198.18.1.11").at(NAME), "h11.nvlab.test")
        << "v1 agent without sysName";
    EXPECT_EQ(table_row(lines, "198.18.1.11").at(PORTS), "443");
    // The ping-ignoring host answers the ARP sweep: the fast engine lists it, named by mDNS.
    const auto h12 = table_row(lines, "198.18.1.12");
    ASSERT_EQ(h12.size(), 7u);
    EXPECT_EQ(h12[UP_BY], "arp");
    EXPECT_EQ(h12[RTT], "-");
    EXPECT_EQ(h12[NAME], "h12.nvlab.test, lab-h12.local");
    EXPECT_EQ(h12[PORTS], "80");
    // The count takes in .12, which answered ARP and not ping; only ping answers would make it
    // two.
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery complete. 3 hosts found."));
    const auto table = lab::run_command("cat " + csv).output;
    std::remove(csv.c_str());
    EXPECT_THAT(table, testing::HasSubstr(lab::host_mac("h10")));
    EXPECT_THAT(table, testing::HasSubstr(lab::host_mac("h11")));
    // This text shows that h11 did answer over SNMP. Without it, the missing sysName above could
    // equally mean that the agent never replied.
    EXPECT_THAT(table, testing::HasSubstr("Norvane lab host h11 (sysName outside the view)"));
}

TEST(LabCli, BenchmarkFlagsSkipPortsAndPreScan) {
    const auto r = lab::run_command("timeout 120 '" NORVANE_CLI "' scan " + lab::LAB_NETWORK +
                                    " --no-ports --no-prescan --yes");
    const auto lines = lab::split_lines(r.output);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery started: 254 addresses."));
    // The ARP sweep of the attached network is the fast engine's own, not the pre-scan's: the
    // ping-ignoring host is found without it too.
    std::set<std::string> expected = answering_ips();
    // Ping alone does not give this host, so it is added to the four that answer; that makes the
    // five of the last check.
    expected.insert("198.18.1.12");
    for (const auto& ip : expected) {
        const auto row = table_row(lines, ip);
        ASSERT_EQ(row.size(), 7u) << ip;
        EXPECT_EQ(row[PORTS], "-") << ip;
        // A lone "-" means that not even the resolver's name is shown, unlike in the scans that
        // run with the pre-scan.
        EXPECT_EQ(row[NAME], "-") << ip << ": no mDNS lookup";
    }
    EXPECT_TRUE(has_line_ending_with(lines, "Discovery complete. 5 hosts found."));
}

// Without packet capture (no CAP_NET_RAW) there is no ARP sweep and no raw socket: the echo
// requests go through a datagram socket, which ping_group_range allows here, and the host that
// ignores them is found by the TCP probe; the absent addresses (.14-.16) are not.
TEST(LabCli, WithoutCaptureTheTcpProbeFindsTheHostThatIgnoresPing) {
    const std::string range_file = "/proc/sys/net/ipv4/ping_group_range";
    // Kept so that the setting can be put back; it belongs to the network namespace and would
    // otherwise affect later tests.
    const std::string before = lab::run_command("cat " + range_file).output;
    // Opens datagram echo sockets to all group ids from 0 to 2147483647. Without a matching group
    // the kernel refuses such a socket to a process that also lacks the raw one.
    ASSERT_EQ(lab::run_command("echo '0 2147483647' >" + range_file).status, 0);
    // Dropping the capability from the bounding set means that even root does not regain it when
    // the shell and then the program are executed.
    const auto r = lab::run_command(
        "timeout 120 capsh --drop=cap_net_raw -- -c \"exec '" NORVANE_CLI
        "' scan 198.18.1.10-16 --no-ports --no-prescan --tcp-probe 3389,80 --json -\"");
    // Restored before the first ASSERT below, since a fatal failure returns from the test at once.
    // Taking the first line strips the newline that cat passed on.
    lab::run_command("echo '" + lab::split_lines(before).at(0) + "' >" + range_file);
    SCOPED_TRACE(r.output);
    ASSERT_EQ(r.status, 0);
    // With "--json -" the document shares the output with other lines, so parsing starts at its
    // first key. This relies on "range" coming first and on nothing following the document, as
    // parse rejects trailing text.
    const auto start = r.output.find("{\"range\"");
    ASSERT_NE(start, std::string::npos);
    const auto scan = nlohmann::ordered_json::parse(r.output.substr(start));
    EXPECT_EQ(scan["engine"], "fast (datagram socket)");
    // h12 listens on 80 only: its refusal on 3389, the first port asked, already counts.
    std::map<std::string, nlohmann::ordered_json> evidence;
    for (const auto& host : scan["hosts"]) evidence[host["ip"]] = host["evidence"];
    using J = nlohmann::ordered_json;
    // Comparing the whole map also proves that no absent address of the range was reported.
    EXPECT_EQ(evidence, (std::map<std::string, J>{{"198.18.1.10", J::array({"icmp"})},
                                                  {"198.18.1.11", J::array({"icmp"})},
                                                  {"198.18.1.12", J::array({"tcp:3389"})},
                                                  {"198.18.1.13", J::array({"icmp"})}}));
}

// IPv6 neighbours answer the ICMPv6 echo requests of the fast engine; the range is the first
// 255 addresses of the lab's IPv6 network.
TEST(LabCli, TheFastEngineFindsTheIpv6Hosts) {
    const auto r = lab::run_command("timeout 120 '" NORVANE_CLI
                                    "' scan fd00:4e56:1::/120 --no-ports --no-prescan --json -");
    SCOPED_TRACE(r.output);
    ASSERT_EQ(r.status, 0);
    const auto start = r.output.find("{\"range\"");
    ASSERT_NE(start, std::string::npos);
    const auto scan = nlohmann::ordered_json::parse(r.output.substr(start));
    EXPECT_THAT(scan["engine"].get<std::string>(), testing::StartsWith("fast ("));
    std::vector<std::string> found;
    for (const auto& host : scan["hosts"]) {
        found.push_back(host["ip"]);
        // The sole evidence is the echo reply; IPv6 has no ARP that could add to it.
        EXPECT_EQ(host["evidence"], nlohmann::ordered_json::array({"icmp"})) << host;
        EXPECT_GT(host["rtt_ms"].get<double>(), 0.0) << host;
        EXPECT_LT(host["rtt_ms"].get<double>(), 400.0) << host;
    }
    // The vectors are compared in order, so the program must list the scanner first and then the
    // hosts in the layout's order. Hosts without an IPv6 address are not expected.
    std::vector<std::string> expected{lab::SCANNER_IP6};
    for (const auto& host : lab::hosts())
        if (!host.ip6.empty()) expected.push_back(host.ip6);
    EXPECT_EQ(found, expected);
}
