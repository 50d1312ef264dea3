#include "discovery/scan_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/scan_compare.h"
#include "discovery/scan_document.h"
#include "discovery/scan_json.h"

using testing::ElementsAre;

namespace {
HostRecord host(const std::string& ip, std::vector<int> ports = {},
                std::optional<std::string> mac = std::nullopt) {
    HostRecord h;
    h.ip = ip;
    h.ports = std::move(ports);
    h.mac = std::move(mac);
    return h;
}

std::string json_text_for_test(const std::vector<HostRecord>& hosts) {
    return scan_json({"10.0.0.0/24", "fast (raw socket)", {}, {}}, hosts).dump();
}
}  // namespace

TEST(ScanDiff, NamesHostsThatAppearedVanishedOrChangedMacOrPorts) {
    const std::vector<HostRecord> earlier{host("10.0.0.1", {22}, "02:00:00:00:00:01"),
                                          host("10.0.0.2", {80}), host("10.0.0.7", {22}),
                                          host("10.0.0.9", {}, "02:00:00:00:00:09")};
    const std::string doc = json_text_for_test(earlier);
    const std::vector<HostRecord> now{host("10.0.0.1", {22}, "02:00:00:00:00:10"),
                                      host("10.0.0.2", {80}, "02:00:00:00:00:02"), host("10.0.0.5"),
                                      host("10.0.0.7", {22, 443})};
    const auto changes = scan_changes(doc, now);
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_THAT(*changes, ElementsAre("~ 10.0.0.1 MAC 02:00:00:00:00:01 -> 02:00:00:00:00:10",
                                      "~ 10.0.0.7 ports 22 -> 22,443", "- 10.0.0.9 vanished",
                                      "+ 10.0.0.5 appeared"));
    EXPECT_THAT(scan_changes(doc, earlier).value(), testing::IsEmpty());
}

// A host found up when a stop came before its probes has unknown ports (null in the document):
// against it no port change is claimed, either way round; its MAC and presence still count.
TEST(ScanDiff, AHostNotProbedHasNoPortsToCompare) {
    HostRecord unprobed = host("10.0.0.1", {}, "02:00:00:00:00:01");
    unprobed.probed = false;
    const std::string probed_doc = json_text_for_test({host("10.0.0.1", {22, 80})});
    const std::string unprobed_doc = json_text_for_test({unprobed});
    EXPECT_THAT(unprobed_doc, testing::HasSubstr(R"("ports":null)"));
    EXPECT_THAT(scan_changes(probed_doc, {unprobed}).value(), testing::IsEmpty());
    EXPECT_THAT(scan_changes(unprobed_doc, {host("10.0.0.1", {443}, "02:00:00:00:00:01")}).value(),
                testing::IsEmpty());
    EXPECT_THAT(scan_changes(unprobed_doc, {host("10.0.0.1", {}, "02:00:00:00:00:11")}).value(),
                ElementsAre("~ 10.0.0.1 MAC 02:00:00:00:00:01 -> 02:00:00:00:00:11"));
}

TEST(ScanDiff, ADocumentThatIsNoScanSaysWhy) {
    for (const char* bad : {"", "{}", "[1]", "{\"hosts\": [{\"ports\": []}]}",
                            // ports that are no whole port numbers
                            R"({"hosts": [{"ip": "10.0.0.1", "ports": [1e300]}]})",
                            R"({"hosts": [{"ip": "10.0.0.1", "ports": [-1]}]})",
                            R"({"hosts": [{"ip": "10.0.0.1", "ports": [80.5]}]})",
                            R"({"hosts": [{"ip": "10.0.0.1", "ports": [70000]}]})",
                            R"({"hosts": [{"ip": "10.0.0.1", "ports": ["22"]}]})"}) {
        const auto changes = scan_changes(bad, {});
        ASSERT_FALSE(changes) << bad;
        EXPECT_THAT(changes.error(), testing::StartsWith("not a scan document: ")) << bad;
    }
}

// A name counts as changed only when both scans have one from the same source: a lookup that
// got no answer this time, or a document written before names were kept, changes nothing.
TEST(ScanDiff, ANameChangesOnlyWhenBothScansHaveOneFromTheSameSource) {
    HostRecord before = host("10.0.0.7", {22}), now = before;
    before.dns_name = "old.lan";
    before.mdns_name = "printer.local";
    now.dns_name = "new.lan";
    now.netbios = NetbiosInfo{"PRN-7", "OFFICE", std::nullopt};
    EXPECT_THAT(scan_changes(json_text_for_test({before}), {now}).value(),
                ElementsAre("~ 10.0.0.7 DNS name old.lan -> new.lan"));
    HostRecord unnamed = now;
    unnamed.dns_name.reset();
    EXPECT_THAT(scan_changes(json_text_for_test({before}), {unnamed}).value(), testing::IsEmpty());
    const std::string older = R"({"hosts": [{"ip": "10.0.0.7", "ports": [22], "mac": null}]})";
    EXPECT_THAT(scan_changes(older, {now}).value(), testing::IsEmpty());
}

TEST(ScanDiff, TheSummaryNamesEachHostWithItsBestName) {
    HostRecord kept = host("10.0.0.1", {22}), moved = host("10.0.0.2", {80});
    HostRecord gone = host("10.0.0.3"), fresh = host("10.0.0.4");
    gone.dns_name = "old-nas.lan";
    fresh.mdns_name = "printer.local";
    HostRecord moved_now = moved;
    moved_now.ports = {80, 443};
    const std::vector<HostRecord> before{kept, moved, gone}, now{kept, moved_now, fresh};
    const auto changes = compare_scans(before, now);
    EXPECT_EQ(change_summary(changes, before, now),
              "1 new device: 10.0.0.4 (printer.local); 1 gone: 10.0.0.3 (old-nas.lan); 1 changed: "
              "10.0.0.2 [ports 80 -> 80,443]");
    EXPECT_EQ(change_summary(compare_scans(now, now), now, now), "No changes.");
    HostRecord another = host("10.0.0.5");
    EXPECT_THAT(change_summary(compare_scans({}, {fresh, another}), {}, {fresh, another}),
                testing::StartsWith("2 new devices: 10.0.0.4 (printer.local), 10.0.0.5"));
}

// What a document holds comes back as it was written: a saved scan opens whole.
TEST(ScanDocument, ReadsBackEveryFieldItWrote) {
    HostRecord h = host("10.0.0.9", {22, 443}, "02:00:00:00:00:09");
    h.evidence = {"icmp", "arp"};
    h.rtt_ms = 0.25;
    h.vendor = "Vendor Ltd";
    h.mdns_name = "nine.local";
    h.dns_name = "nine.lan";
    h.netbios = NetbiosInfo{"NINE", "WORK", "02:00:00:00:00:99"};
    h.snmp = SnmpInfo{{"sysName", "nine"}, {"sysDescr", std::nullopt}, {"sysUpTime", "42"}};
    HostRecord unprobed = host("10.0.0.10");
    unprobed.probed = false;
    const auto started = std::chrono::system_clock::time_point(std::chrono::seconds(1767582000));
    const std::string text = scan_json({"10.0.0.0/24", "classic (ping program)", started,
                                        started + std::chrono::seconds(75)},
                                       {h, unprobed})
                                 .dump();
    const auto doc = read_scan_document(text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->summary.range, "10.0.0.0/24");
    EXPECT_EQ(doc->summary.engine, "classic (ping program)");
    EXPECT_EQ(doc->summary.started, started);
    EXPECT_EQ(doc->summary.ended, started + std::chrono::seconds(75));
    ASSERT_EQ(doc->hosts.size(), 2u);
    const HostRecord& r = doc->hosts[0];
    EXPECT_EQ(r.ip, h.ip);
    EXPECT_EQ(r.ports, h.ports);
    EXPECT_EQ(r.mac, h.mac);
    EXPECT_EQ(r.evidence, h.evidence);
    EXPECT_EQ(r.rtt_ms, h.rtt_ms);
    EXPECT_EQ(r.vendor, h.vendor);
    EXPECT_EQ(r.mdns_name, h.mdns_name);
    EXPECT_EQ(r.dns_name, h.dns_name);
    EXPECT_EQ(r.netbios, h.netbios);
    EXPECT_EQ(r.snmp, h.snmp);
    EXPECT_THAT(host_names(r),
                ElementsAre(HostName{"nine.lan", "dns"}, HostName{"nine.local", "mdns"},
                            HostName{"NINE", "netbios"}, HostName{"nine", "snmp"}));
    EXPECT_FALSE(doc->hosts[1].probed);
}

// A port nested deep inside lists is refused with a short reason, not echoed whole.
TEST(ScanDocument, ADeeplyNestedPortIsRefusedWithoutEchoingIt) {
    std::string text = R"({"hosts": [{"ip": "10.0.0.1", "ports": [)";
    text += std::string(100000, '[') + std::string(100000, ']') + "]}]}";
    const auto doc = read_scan_document(text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "not a scan document: a port is a list, not a port number");
}
