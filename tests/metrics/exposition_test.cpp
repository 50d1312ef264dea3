// The Prometheus pages: the text form checked by the format's own tool (promtool), and the
// escaping of what devices and technicians name.
#include <gmock/gmock.h>

#include "metrics/agent_metrics.h"
#include "metrics/docs_examples.h"
#include "metrics/exposition.h"
#include "metrics/promtool.h"
#include "metrics/scan_metrics.h"

using testing::HasSubstr;
using testing::Not;

namespace {

HostRecord host(const std::string& ip) {
    HostRecord h;
    h.ip = ip;
    h.evidence = {"icmp"};
    return h;
}

CompletedScan awkward_scan() {
    CompletedScan scan;
    scan.range = "10.0.0.0/30";
    scan.addresses = 4;
    scan.started = std::chrono::system_clock::from_time_t(1797329700);
    scan.ended = scan.started + std::chrono::milliseconds(2500);
    HostRecord printer = host("10.0.0.1");
    printer.mac = "00:11:22:33:44:55";
    printer.vendor = "Acme \"Print\" Co\\Ltd";
    printer.mdns_name = "printer\nfloor-2\x1b[31m";  // a line break and an escape sequence
    printer.evidence = {"icmp", "arp", "tcp:443"};
    printer.rtt_ms = 0.273;
    printer.ports = {80, 443};
    scan.hosts = {printer, host("10.0.0.2")};
    return scan;
}

}  // namespace

TEST(Exposition, LabelValuesAndHelpAreEscapedAsTheFormatSays) {
    EXPECT_EQ(exposition_label_value(R"(a\b"c)"
                                     "\nd"),
              R"(a\\b\"c\nd)");
    Exposition page;
    page.family("x_total", "counter", "Back\\slash and\nline \"quoted\"");
    page.sample("x_total", {{"k", "v"}}, 3);
    EXPECT_EQ(page.text(),
              "# HELP x_total Back\\\\slash and\\nline \"quoted\"\n"
              "# TYPE x_total counter\n"
              "x_total{k=\"v\"} 3\n");
}

TEST(Exposition, NumbersInTheFormatsForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},
                 {3, "3"},
                 {0.5, "0.5"},
                 {1797329702.5, "1797329702.5"},
                 {2.7e-4, "0.00027"},
                 {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                 {std::numeric_limits<double>::infinity(), "+Inf"},
                 {-std::numeric_limits<double>::infinity(), "-Inf"}};
    for (const auto& c : cases) EXPECT_EQ(exposition_number(c.value), c.text) << c.text;
}

TEST(ScanMetrics, AScanWithAwkwardNamesPassesPromtoolAndKeepsEachHostOnItsLine) {
    const std::string page = scan_metrics_text(awkward_scan());
    const auto checked = promtool_check_metrics(page);
    EXPECT_EQ(checked.status, 0) << checked.out << page;
    EXPECT_EQ(checked.out, "") << page;

    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{range=\"10.0.0.0/30\"} 2\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_duration_seconds{range=\"10.0.0.0/30\"} 2.5\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_last_success_timestamp_seconds{range=\"10.0.0.0/"
                                "30\"} 1797329702.5\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_addresses{range=\"10.0.0.0/30\"} 4\n"));
    // The device's name shown as a line shows it (no raw escape), then escaped for the format.
    EXPECT_THAT(page, HasSubstr("norvane_host_up{range=\"10.0.0.0/30\",address=\"10.0.0.1\","
                                "mac=\"00:11:22:33:44:55\",vendor=\"Acme \\\"Print\\\" "
                                "Co\\\\Ltd\",name=\"printer\\\\nfloor-2\\\\x1b[31m\","
                                "evidence=\"icmp,arp,tcp:443\"} 1\n"));
    EXPECT_THAT(page, Not(HasSubstr("\x1b")));
    EXPECT_THAT(page, HasSubstr("norvane_host_up{range=\"10.0.0.0/30\",address=\"10.0.0.2\","
                                "mac=\"\",vendor=\"\",name=\"\",evidence=\"icmp\"} 1\n"));
    EXPECT_THAT(page, HasSubstr("norvane_host_rtt_seconds{range=\"10.0.0.0/30\",address=\"10.0."
                                "0.1\"} 0.000273\n"));
    EXPECT_THAT(page, Not(HasSubstr("norvane_host_rtt_seconds{range=\"10.0.0.0/30\",address="
                                    "\"10.0.0.2\"}")));  // its round trip is not known
    EXPECT_THAT(page, HasSubstr("norvane_host_port_open{range=\"10.0.0.0/30\",address=\"10.0.0."
                                "1\",port=\"443\"} 1\n"));
}

TEST(ScanMetrics, AScanThatFoundNothingStillSaysSoAndPassesPromtool) {
    CompletedScan scan;
    scan.range = "192.0.2.0/24";
    scan.addresses = 256;
    const std::string page = scan_metrics_text(scan);
    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{range=\"192.0.2.0/24\"} 0\n"));
    const auto checked = promtool_check_metrics(page);
    EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST(AgentMetrics, TheAgentsPagePassesPromtoolWithAndWithoutItsLoad) {
    AgentCounters counters;
    counters.requests = {{"PING", 2}, {"SYSINFO", 5}, {"ARP", 0}, {"other", 1}};
    counters.refused = {{"not_allowed", 3}, {"too_many", 0}, {"silent", 1}, {"no_room", 0}};
    counters.handlers_active = 1;
    const std::string page = agent_metrics_text(counters, {12.5, 40.25});
    EXPECT_THAT(page, HasSubstr("norvane_agent_cpu_percent 12.5\n"));
    EXPECT_THAT(page, HasSubstr("norvane_agent_memory_percent 40.25\n"));
    EXPECT_THAT(page, HasSubstr("norvane_agent_requests_total{cmd=\"SYSINFO\"} 5\n"));
    EXPECT_THAT(page,
                HasSubstr("norvane_agent_connections_refused_total{reason=\"not_allowed\"} 3\n"));
    EXPECT_THAT(page, HasSubstr("norvane_agent_handlers_active 1\n"));
    for (const std::string& p : {page, agent_metrics_text(counters, {})}) {
        const auto checked = promtool_check_metrics(p);
        EXPECT_EQ(checked.status, 0) << checked.out << p;
    }
    EXPECT_THAT(agent_metrics_text(counters, {}), Not(HasSubstr("\nnorvane_agent_cpu_percent ")));
}

// The configuration and rules of docs/metrics.md, as a technician would copy them.
TEST(MetricsDocs, TheExampleConfigurationAndRulesPassPromtool) {
    const DocsExamples docs = docs_examples();
    ASSERT_EQ(docs.files.count("prometheus.yml"), 1u);
    ASSERT_EQ(docs.files.count("norvane-rules.yml"), 1u);
    TempDir dir;
    for (const auto& [name, body] : docs.files) write_file(dir / name, body);
    const auto config =
        command_output("promtool check config '" + (dir / "prometheus.yml").string() + "' 2>&1");
    EXPECT_EQ(config.status, 0) << config.out;
    const auto rules =
        command_output("promtool check rules '" + (dir / "norvane-rules.yml").string() + "' 2>&1");
    EXPECT_EQ(rules.status, 0) << rules.out;
    EXPECT_THAT(rules.out, HasSubstr("SUCCESS: 3 rules found"));
}
