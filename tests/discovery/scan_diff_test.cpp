#include "discovery/scan_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
