// The Prometheus pages: the text form checked by the format's own tool (promtool), and the
// escaping of what devices and technicians name.
#include <gmock/gmock.h>

#include "common/process_usage.h"
#include "discovery/range_parser.h"
#include "metrics/agent_metrics.h"
#include "metrics/docs_examples.h"
#include "metrics/endpoint_security.h"
#include "metrics/exposition.h"
#include "metrics/promtool.h"
#include "metrics/scan_metrics.h"
#include "metrics/scanner_metrics.h"
#include "metrics/self_metrics.h"
#include "support/tls_test_server.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// A host known by its echo alone: no MAC, name, ports or round trip, so the pages can be checked
// for what they do with unknown values.
HostRecord host(const std::string& ip) {
    HostRecord h;
    h.ip = ip;
    h.evidence = {"icmp"};
    return h;
}

// Two hosts, one with everything that is hard to print and one with almost nothing. The printer
// comes first, and the test of a missed host relies on that order when it erases the first entry.
CompletedScan awkward_scan() {
    CompletedScan scan;
    scan.range = "10.0.0.0/30";
    scan.addresses = 4;
    scan.started = std::chrono::system_clock::from_time_t(1797329700);
    // The half second makes the end 1797329702.5, so a page that cut timestamps or durations to
    // whole seconds would fail.
    scan.ended = scan.started + std::chrono::milliseconds(2500);
    HostRecord printer = host("10.0.0.1");
    printer.mac = "00:11:22:33:44:55";
    // Holds both a quote and a backslash, the two printable characters that a label value must
    // escape.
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
    // The backslash, the quote and the real line break each become two characters, so the expected
    // raw string ends in a backslash, an n and a d, all on one line.
    EXPECT_EQ(exposition_label_value(R"(a\b"c)"
                                     "\nd"),
              R"(a\\b\"c\nd)");
    Exposition page;
    // Help text follows a different rule from label values: the backslash and the line break are
    // escaped, but the quotes stay as they are.
    page.family("x_total", "counter", "Back\\slash and\nline \"quoted\"");
    page.sample("x_total", {{"k", "v"}}, 3);
    EXPECT_EQ(page.text(),
              "# HELP x_total Back\\\\slash and\\nline \"quoted\"\n"
              "# TYPE x_total counter\n"
              "x_total{k=\"v\"} 3\n");
}

TEST(Exposition, NumbersInTheFormatsForm) {
    // The values are chosen for where default formatting goes wrong: six significant digits would
    // turn 1797329702.5 into 1.79733e+09 and lose the time, and the large and small ones must come
    // out without an exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},
                 {3, "3"},
                 {0.5, "0.5"},
                 {1797329702.5, "1797329702.5"},
                 {8e9, "8000000000"},
                 {2.7e-4, "0.00027"},
                 {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                 {std::numeric_limits<double>::infinity(), "+Inf"},
                 {-std::numeric_limits<double>::infinity(), "-Inf"}};
    for (const auto& c : cases) EXPECT_EQ(exposition_number(c.value), c.text) << c.text;
}

namespace {

// The site's state after one run, as a scanner keeps it.
SiteState state_after(const CompletedScan& scan, const std::string& site) {
    // Starts from an empty state, so the page made from it shows this run alone; a test that needs
    // history folds a further run into the state returned.
    SiteState state;
    state.site = site;
    fold_run(state, scan, parse_target_range(scan.range), std::chrono::hours(24));
    return state;
}

}  // namespace

TEST(ScanMetrics, AScanWithAwkwardNamesPassesPromtoolAndKeepsEachHostOnItsLine) {
    const std::string page = scan_metrics_text(state_after(awkward_scan(), "hq"));
    // promtool judges only the form of the page; the exact lines below check that the values are
    // right.
    EXPECT_TRUE(promtool_accepts(page));

    EXPECT_THAT(page, HasSubstr("norvane_scan_info{site=\"hq\",range=\"10.0.0.0/30\"} 1\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{site=\"hq\"} 2\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_duration_seconds{site=\"hq\"} 2.5\n"));
    EXPECT_THAT(
        page, HasSubstr("norvane_scan_last_success_timestamp_seconds{site=\"hq\"} 1797329702.5\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_addresses{site=\"hq\"} 4\n"));
    // A host's identity is its site and address; what is known of it is beside, in the info.
    EXPECT_THAT(page, HasSubstr("norvane_host_up{site=\"hq\",address=\"10.0.0.1\"} 1\n"));
    EXPECT_THAT(page, HasSubstr("norvane_host_last_seen_timestamp_seconds{site=\"hq\",address="
                                "\"10.0.0.1\"} 1797329702.5\n"));
    // The device's name shown as a line shows it (no raw escape), then escaped for the format.
    EXPECT_THAT(page, HasSubstr("norvane_host_info{site=\"hq\",address=\"10.0.0.1\","
                                "mac=\"00:11:22:33:44:55\",vendor=\"Acme \\\"Print\\\" "
                                "Co\\\\Ltd\",name=\"printer\\\\nfloor-2\\\\x1b[31m\","
                                "evidence=\"icmp,arp,tcp:443\"} 1\n"));
    // The name is changed twice: its line break first becomes a backslash and an n, then the
    // format's escaping doubles that backslash. The raw escape byte itself must not survive
    // anywhere on the page.
    EXPECT_THAT(page, Not(HasSubstr("\x1b")));
    // Unknown details are written as empty labels, not left out, so the info line has the same
    // labels for both hosts.
    EXPECT_THAT(page, HasSubstr("norvane_host_info{site=\"hq\",address=\"10.0.0.2\","
                                "mac=\"\",vendor=\"\",name=\"\",evidence=\"icmp\"} 1\n"));
    // The record holds milliseconds and the page seconds: 0.273 / 1000 = 0.000273.
    EXPECT_THAT(page, HasSubstr("norvane_host_rtt_seconds{site=\"hq\",address=\"10.0.0.1\"} "
                                "0.000273\n"));
    // A host with no measured round trip gets no sample at all, since a 0 would read as an instant
    // answer.
    EXPECT_THAT(page, Not(HasSubstr("norvane_host_rtt_seconds{site=\"hq\",address=\"10.0.0.2\"}")));
    EXPECT_THAT(page, HasSubstr("norvane_host_port_open{site=\"hq\",address=\"10.0.0.1\","
                                "port=\"443\"} 1\n"));
}

TEST(ScanMetrics, AHostTheNextRunMissesStaysAsDownWithoutItsPortsOrRoundTrip) {
    SiteState state = state_after(awkward_scan(), "hq");
    CompletedScan next = awkward_scan();
    // Both times move by the same 15 minutes, so this run ends at 1797330602.5. The last-seen time
    // expected below is still 1797329702.5, which shows that it comes from the run that found the
    // printer.
    next.started += std::chrono::minutes(15);
    next.ended += std::chrono::minutes(15);
    next.hosts.erase(next.hosts.begin());  // the printer does not answer
    fold_run(state, next, parse_target_range(next.range), std::chrono::hours(24));
    const std::string page = scan_metrics_text(state);
    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{site=\"hq\"} 1\n"));
    // The missed host stays on the page with the value 0; if its line vanished, a query could not
    // tell a host that went down from one never seen.
    EXPECT_THAT(page, HasSubstr("norvane_host_up{site=\"hq\",address=\"10.0.0.1\"} 0\n"));
    EXPECT_THAT(page, HasSubstr("norvane_host_last_seen_timestamp_seconds{site=\"hq\",address="
                                "\"10.0.0.1\"} 1797329702.5\n"));
    EXPECT_THAT(page, HasSubstr("address=\"10.0.0.1\",mac=\"00:11:22:33:44:55\""));  // info kept
    // The pattern stops after the address, before the port label, so a leftover line for either
    // port 80 or port 443 would match and fail the test.
    EXPECT_THAT(page, Not(HasSubstr("norvane_host_port_open{site=\"hq\",address=\"10.0.0.1\"")));
    EXPECT_THAT(page, Not(HasSubstr("norvane_host_rtt_seconds{site=\"hq\",address=\"10.0.0.1\"")));
    EXPECT_TRUE(promtool_accepts(page));
}

TEST(ScanMetrics, AScanThatFoundNothingStillSaysSoAndPassesPromtool) {
    CompletedScan scan;
    scan.range = "192.0.2.0/24";
    scan.addresses = 254;
    const std::string page = scan_metrics_text(state_after(scan, "192.0.2.0/24"));
    // The zero is written out, which tells a run that found nobody from a page without any run.
    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{site=\"192.0.2.0/24\"} 0\n"));
    EXPECT_TRUE(promtool_accepts(page));
}

TEST(AgentMetrics, TheAgentsPageCountsTheMachinesTimeAndPassesPromtoolWithAndWithoutIt) {
    AgentCounters counters;
    counters.requests = {{"PING", 2}, {"SYSINFO", 5}, {"ARP", 0}, {"other", 1}};
    counters.refused = {{"not_allowed", 3}, {"too_many", 0}, {"silent", 1}, {"no_room", 0}};
    counters.handlers_active = 1;
    MachineFigures machine;
    // The first figure is the idle time and the second the total: 3000 x 0.01 gives 30 s idle, and
    // (4000 - 3000) x 0.01 gives 10 s busy.
    machine.cpu = CpuTimes{3000, 4000};  // in hundredths of a second
    machine.cpu_unit_seconds = 0.01;
    // Total first, then available: (8 - 6) / 8 gives the used ratio of 0.25.
    machine.memory = MemoryBytes{8'000'000'000ull, 6'000'000'000ull};
    const std::string page = agent_metrics_text(counters, machine);
    EXPECT_THAT(page, HasSubstr("norvane_machine_cpu_seconds_total{mode=\"busy\"} 10\n"));
    EXPECT_THAT(page, HasSubstr("norvane_machine_cpu_seconds_total{mode=\"idle\"} 30\n"));
    EXPECT_THAT(page, HasSubstr("norvane_machine_memory_bytes 8000000000\n"));
    EXPECT_THAT(page, HasSubstr("norvane_machine_memory_available_bytes 6000000000\n"));
    EXPECT_THAT(page, HasSubstr("norvane_machine_memory_used_ratio 0.25\n"));
    EXPECT_THAT(page, HasSubstr("norvane_agent_requests_total{cmd=\"SYSINFO\"} 5\n"));
    EXPECT_THAT(page,
                HasSubstr("norvane_agent_connections_refused_total{reason=\"not_allowed\"} 3\n"));
    EXPECT_THAT(page, HasSubstr("norvane_agent_handlers_active 1\n"));
    // Empty machine figures stand for a machine whose times and memory could not be read; the
    // agent's own counters must still make a valid page.
    const std::string without = agent_metrics_text(counters, {});
    for (const std::string& p : {page, without}) EXPECT_TRUE(promtool_accepts(p));
    // The line break before the name and the brace after it match only a sample line, so HELP or
    // TYPE lines for the family would not fail this check.
    EXPECT_THAT(without, Not(HasSubstr("\nnorvane_machine_cpu_seconds_total{")));
}

// What every page of a running program ends with: its build, its runs, the process.
TEST(SelfMetrics, TheBuildTheRunsAndTheProcessPassPromtool) {
    ScanCounters counters;
    counters.run_ended();
    counters.run_ended();
    counters.failed(ScanCounters::Reason::Mail);
    // The three texts are checked joined, as promtool judges a page whole: a family declared in
    // two of them, for example, would be refused.
    const std::string page = build_info_text() + counters.text("hq") + process_metrics_text();
    EXPECT_TRUE(promtool_accepts(page));
    EXPECT_THAT(page, HasSubstr("norvane_build_info{version=\""));
    EXPECT_THAT(page, HasSubstr("norvane_scan_runs_total{site=\"hq\"} 2\n"));
    EXPECT_THAT(page, HasSubstr("norvane_scan_failures_total{site=\"hq\",reason=\"mail\"} 1\n"));
    // A reason that has not occurred is listed at 0, so its first failure shows as an increase
    // from 0 and not as a new series.
    EXPECT_THAT(page, HasSubstr("norvane_scan_failures_total{site=\"hq\",reason=\"sweep\"} 0\n"));
    const auto usage = read_process_usage();
    ASSERT_TRUE(usage) << usage.error();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GT(usage->start_time_seconds, now - 3600);  // this test started it
    EXPECT_LE(usage->start_time_seconds, now + 1);
    // Bytes are expected: a resident size of 20 MB given in kilobytes would be about 20,000 and
    // fail here.
    EXPECT_GT(usage->resident_bytes, 1e6);
    // A count that could not be read becomes 0 and fails too; standard input, output and error
    // alone make three.
    EXPECT_GT(usage->open_fds.value_or(0), 2);
}

// The configuration, web-config and rules of docs/metrics.md, as a technician would copy them.
TEST(MetricsDocs, TheExampleConfigurationAndRulesPassPromtool) {
    const DocsExamples docs = docs_examples();
    // These come first because a changed first line in a yaml block would drop its file from the
    // map, and the checks below would then fail less clearly.
    ASSERT_EQ(docs.files.count("prometheus.yml"), 1u);
    ASSERT_EQ(docs.files.count("norvane-rules.yml"), 1u);
    ASSERT_EQ(docs.files.count("web.yml"), 1u);
    TempDir dir;
    for (const auto& [name, body] : docs.files) write_file(dir / name, body);
    // The files the configuration names: the fleet's CA, a password file, the site's key pair.
    const TestIdentity ca = make_test_ca("Fleet CA");
    TestCertificateRequest request;
    request.common_name = "site-a.example.net";
    request.dns_names = {"site-a.example.net"};
    const TestIdentity site = make_test_certificate(request, &ca);
    // Only the CA's certificate is written, while the site gets its certificate and its key. They
    // must be in place before the checks below, which run on files that name them.
    write_certificate_pem(ca.cert.get(), dir / "norvane-ca.crt");
    write_certificate_pem(site.cert.get(), dir / "norvane.crt");
    write_private_key_pem(site.key.get(), dir / "norvane.key");
    write_file(dir / "norvane-scrape.pass", "secret\n");
    // Error output is merged into the captured text, so a failed check prints promtool's own
    // explanation.
    const auto web =
        command_output("promtool check web-config '" + (dir / "web.yml").string() + "' 2>&1");
    EXPECT_EQ(web.status, 0) << web.out;
    // The same file is then read by the program's own loader, so the documented example has to
    // suit both promtool and the endpoint.
    const auto security = EndpointSecurity::load((dir / "web.yml").string());
    ASSERT_TRUE(security) << security.error();
    EXPECT_EQ((*security)->describe(), "TLS, basic authentication (1 user)");
    const auto config =
        command_output("promtool check config '" + (dir / "prometheus.yml").string() + "' 2>&1");
    EXPECT_EQ(config.status, 0) << config.out;
    const auto rules =
        command_output("promtool check rules '" + (dir / "norvane-rules.yml").string() + "' 2>&1");
    EXPECT_EQ(rules.status, 0) << rules.out;
    // The number is fixed, so adding or removing a rule in the docs means changing it here as
    // well.
    EXPECT_THAT(rules.out, HasSubstr("SUCCESS: 7 rules found"));
    // The rules shown are the rules shipped, and their tests pass.
    EXPECT_EQ(docs.files.at("norvane-rules.yml"),
              read_file(NORVANE_SOURCE_DIR "/monitoring/norvane-rules.yml"));
    // The test file is named without a path, so the command first changes to the folder that holds
    // it.
    const auto tested = command_output("cd '" NORVANE_SOURCE_DIR
                                       "/monitoring' && promtool test rules "
                                       "norvane-rules.test.yml 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_THAT(tested.out, HasSubstr("SUCCESS"));
}
