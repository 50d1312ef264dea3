// A real Prometheus server with Norvane's alert rules, scraping norvane-cli's scheduled scan of
// hosts that the test takes down and brings back (over IPv6), its agent (over HTTPS with a login,
// as a web-config sets them) and an endpoint of the test's own whose page changes between runs;
// asked through its HTTP API. The test runs in a network namespace
// of its own (metrics.private_network), so its fixed loopback ports and its interface are its own.
#include <httplib.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

#include "discovery/range_parser.h"
#include "metrics/completed_runs.h"
#include "metrics/docs_examples.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/scan_metrics.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"

using namespace std::chrono_literals;

namespace {

constexpr int PROMETHEUS_PORT = 9090;
constexpr int SCAN_METRICS_PORT = 9105;
constexpr int AGENT_METRICS_PORT = 9106;
constexpr int TEST_PAGE_PORT = 9107;
// The scanned hosts: addresses given to this namespace's loopback, answered by its own stack
// while they are there. .3 never is.
constexpr const char* LAB_RANGE = "10.9.9.1-3";
constexpr const char* LAB_SITE = "10.9.9.1-3";
constexpr const char* AGENT_PASSWORD = "lab pass 7";

// The shipped rules with every `for:` a few seconds, as a 1-second evaluation needs.
std::string quick_rules() {
    const std::string rules = read_file(NORVANE_SOURCE_DIR "/monitoring/norvane-rules.yml");
    return std::regex_replace(rules, std::regex(R"(for: \d+[mh])"), "for: 3s");
}

class PrometheusScrapes : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        const auto lab =
            command_output("ip addr add 10.9.9.1/32 dev lo && ip addr add 10.9.9.2/32 dev lo 2>&1");
        ASSERT_EQ(lab.status, 0) << lab.out;

        page = new PublishedPage;
        site = new SiteState;
        site->site = "loopback";
        publish_run({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
        auto started =
            MetricsEndpoint::start("127.0.0.1", TEST_PAGE_PORT, [] { return page->current(); });
        ASSERT_TRUE(started) << started.error();
        endpoint = started->release();

        start_scanner(LAB_RANGE);
        write_agent_web_config();
        agent = new ChildProcess(
            {NORVANE_CLI, "agent", "serve", "--listen", "127.0.0.1", "--port", "50050", "--allow",
             "127.0.0.0/8", "--metrics-listen", "127.0.0.1:" + std::to_string(AGENT_METRICS_PORT),
             "--web-config", (*dir / "web.yml").string(), "--log", (*dir / "agent.log").string()},
            *dir / "programs.log");

        write_file(*dir / "norvane-rules.yml", quick_rules());
        std::string config =
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
            "rule_files:\n  - norvane-rules.yml\nscrape_configs:\n";
        for (const auto& [job, port] :
             {std::pair{"norvane-scan", SCAN_METRICS_PORT},
              std::pair{"norvane-agent", AGENT_METRICS_PORT}, std::pair{"page", TEST_PAGE_PORT},
              std::pair{"wrong-password", AGENT_METRICS_PORT}}) {
            config += std::string("  - job_name: ") + job + "\n";
            // The agent's metrics over HTTPS with a login, as docs/metrics.md sets them up.
            if (port == AGENT_METRICS_PORT)
                config += "    scheme: https\n    tls_config:\n      ca_file: " +
                          (*dir / "ca.crt").string() +
                          "\n    basic_auth:\n      username: " + "prometheus\n      password: " +
                          (job == std::string("wrong-password") ? "guess" : AGENT_PASSWORD) + "\n";
            // The scanner listens on [::] and is scraped over IPv6.
            const std::string host = port == SCAN_METRICS_PORT ? "[::1]" : "127.0.0.1";
            config += "    static_configs:\n      - targets: ['" + host + ":" +
                      std::to_string(port) + "']\n";
        }
        write_file(*dir / "prometheus.yml", config);
        prometheus =
            new ChildProcess({"prometheus", "--config.file=" + (*dir / "prometheus.yml").string(),
                              "--storage.tsdb.path=" + (*dir / "data").string(),
                              "--web.listen-address=127.0.0.1:" + std::to_string(PROMETHEUS_PORT),
                              "--log.level=warn"},
                             *dir / "prometheus.log");
    }
    static void TearDownTestSuite() {
        delete prometheus;
        delete agent;
        delete scan;
        delete endpoint;
        delete page;
        delete site;
        delete dir;
    }

    // A CA, the agent's certificate for 127.0.0.1 and a web-config asking for TLS and a login
    // whose hash htpasswd made.
    static void write_agent_web_config() {
        const TestIdentity ca = make_test_ca("Norvane Lab CA");
        TestCertificateRequest request;
        request.common_name = "agent";
        request.ip_addresses = {"127.0.0.1"};
        const TestIdentity agent_id = make_test_certificate(request, &ca);
        write_certificate_pem(ca.cert.get(), *dir / "ca.crt");
        write_certificate_pem(agent_id.cert.get(), *dir / "agent.crt");
        write_private_key_pem(agent_id.key.get(), *dir / "agent.key");
        const auto hash = command_output(std::string("htpasswd -nbBC 10 '' '") + AGENT_PASSWORD +
                                         "' | tr -d ':\\n'");
        ASSERT_EQ(hash.status, 0) << hash.out;
        write_file(*dir / "web.yml",
                   "tls_server_config:\n  cert_file: agent.crt\n  key_file: agent.key\n"
                   "basic_auth_users:\n  prometheus: " +
                       hash.out + "\n");
    }

    // The scheduled scanner of `range`, its state in the test's folder.
    static void start_scanner(const std::string& range) {
        delete scan;
        scan = new ChildProcess(
            {NORVANE_CLI, "scan", range, "--every", "0", "--no-ports", "--no-prescan", "--timeout",
             "500", "--metrics-listen", "[::]:" + std::to_string(SCAN_METRICS_PORT), "-q", "--log",
             (*dir / "scan.log").string()},
            *dir / "programs.log", dir->path());
    }

    // The test page's next run, folded into its site as a scanner does.
    static void publish_run(const std::vector<std::string>& up) {
        const CompletedScan run =
            completed_run("127.0.0.1-3", up, std::chrono::system_clock::now());
        fold_run(*site, run, parse_target_range(run.range), std::chrono::hours(24));
        page->publish(scan_metrics_text(*site));
    }

    // The samples of an instant query now: each series' labels and value; nullopt when the
    // server did not answer it.
    static std::optional<std::vector<std::pair<nlohmann::json, double>>> query(
        const std::string& expression) {
        httplib::Client client("127.0.0.1", PROMETHEUS_PORT);
        client.set_read_timeout(5, 0);
        const httplib::Params params{{"query", expression}};
        auto answer = client.Get("/api/v1/query", params, httplib::Headers{});
        if (!answer || answer->status != 200) return std::nullopt;
        const auto json = nlohmann::json::parse(answer->body, nullptr, false);
        if (json.is_discarded() || json.value("status", "") != "success") return std::nullopt;
        std::vector<std::pair<nlohmann::json, double>> samples;
        for (const auto& s : json["data"]["result"])
            samples.emplace_back(s["metric"], std::stod(s["value"][1].template get<std::string>()));
        return samples;
    }
    // Waits up to 60 s for the query to give exactly one series with `value` (or, with
    // nullopt, none at all).
    static bool wait_for_value(const std::string& expression, std::optional<double> value) {
        for (int i = 0; i < 300; ++i) {
            const auto samples = query(expression);
            if (samples && !value && samples->empty()) return true;
            if (samples && value && samples->size() == 1 && (*samples)[0].second == *value)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    static std::string firing(const std::string& alert) {
        return "ALERTS{alertname=\"" + alert + "\",alertstate=\"firing\"}";
    }
    static std::string logs() {
        return read_file(*dir / "prometheus.log") + read_file(*dir / "programs.log");
    }

    static inline TempDir* dir = nullptr;
    static inline PublishedPage* page = nullptr;
    static inline SiteState* site = nullptr;
    static inline MetricsEndpoint* endpoint = nullptr;
    static inline ChildProcess* scan = nullptr;
    static inline ChildProcess* agent = nullptr;
    static inline ChildProcess* prometheus = nullptr;
};

}  // namespace

TEST_F(PrometheusScrapes, TheScheduledScanAndTheAgentAsPrometheusSeesThem) {
    const std::string at = "{job=\"norvane-scan\",site=\"" + std::string(LAB_SITE) + "\"}";
    EXPECT_TRUE(wait_for_value("norvane_scan_hosts_up" + at, 2)) << logs();
    EXPECT_TRUE(wait_for_value("count(norvane_host_info" + at + ")", 2)) << logs();
    EXPECT_TRUE(wait_for_value("norvane_scan_addresses" + at, 3));
    EXPECT_TRUE(
        wait_for_value("norvane_scan_failures_total{job=\"norvane-scan\",reason=\"sweep\"}", 0));
    EXPECT_TRUE(wait_for_value("up{job=\"norvane-agent\"}", 1)) << logs();
    // The job with a wrong password gets nothing, and the agent counts its refusals.
    EXPECT_TRUE(wait_for_value("up{job=\"wrong-password\"}", 0)) << logs();
    EXPECT_TRUE(
        wait_for_value("norvane_metrics_connections_refused_total{job=\"norvane-agent\","
                       "reason=\"unauthorized\"} > bool 0",
                       1));
    EXPECT_TRUE(
        wait_for_value("norvane_metrics_connections_refused_total{job=\"norvane-agent\","
                       "reason=\"tls_failed\"}",
                       0));
    EXPECT_TRUE(wait_for_value("norvane_agent_handlers_active{job=\"norvane-agent\"}", 0));
    EXPECT_TRUE(wait_for_value("count(norvane_agent_requests_total{job=\"norvane-agent\"})", 4));
    EXPECT_EQ(query("norvane_machine_memory_used_ratio{job=\"norvane-agent\"}")->size(), 1u);
    EXPECT_EQ(query("norvane_build_info{job=\"norvane-agent\"}")->size(), 1u);
    EXPECT_EQ(query("process_start_time_seconds{job=\"norvane-scan\"}")->size(), 1u);
    EXPECT_TRUE(wait_for_value("count(ALERTS)", std::nullopt)) << "nothing is wrong yet";
}

TEST_F(PrometheusScrapes, AHostLostInTheNextRunIsDownNotAbsent) {
    ASSERT_TRUE(wait_for_value("sum(norvane_host_up{job=\"page\"})", 3)) << logs();
    publish_run({"127.0.0.1", "127.0.0.3"});
    EXPECT_TRUE(wait_for_value("sum(norvane_host_up{job=\"page\"})", 2)) << logs();
    EXPECT_TRUE(wait_for_value("norvane_host_up{job=\"page\",address=\"127.0.0.2\"}", 0));
    EXPECT_TRUE(wait_for_value("count(norvane_host_up{job=\"page\"})", 3));
    EXPECT_TRUE(wait_for_value("norvane_scan_hosts_up{job=\"page\"}", 2));
}

// A host taken off the network: down on the page, NorvaneHostGone fires with its site and
// address, and ends when the host is back.
TEST_F(PrometheusScrapes, AHostTakenDownFiresHostGoneUntilItIsBack) {
    const std::string host =
        "{job=\"norvane-scan\",site=\"" + std::string(LAB_SITE) + "\",address=\"10.9.9.2\"}";
    ASSERT_TRUE(wait_for_value("norvane_host_up" + host, 1)) << logs();
    ASSERT_EQ(command_output("ip addr del 10.9.9.2/32 dev lo 2>&1").status, 0);
    EXPECT_TRUE(wait_for_value("norvane_host_up" + host, 0)) << logs();
    EXPECT_TRUE(wait_for_value(firing("NorvaneHostGone"), 1)) << logs();
    const auto alert = query(firing("NorvaneHostGone"));
    ASSERT_TRUE(alert && alert->size() == 1);
    EXPECT_EQ((*alert)[0].first.value("address", ""), "10.9.9.2");
    EXPECT_EQ((*alert)[0].first.value("site", ""), LAB_SITE);

    ASSERT_EQ(command_output("ip addr add 10.9.9.2/32 dev lo 2>&1").status, 0);
    EXPECT_TRUE(wait_for_value("norvane_host_up" + host, 1)) << logs();
    EXPECT_TRUE(wait_for_value(firing("NorvaneHostGone"), std::nullopt)) << logs();
}

// The range edited (another site): the old site's hosts leave the page without an alert.
TEST_F(PrometheusScrapes, AnEditedRangeFiresNothing) {
    ASSERT_TRUE(wait_for_value("sum(norvane_host_up{job=\"norvane-scan\"})", 2)) << logs();
    start_scanner("10.9.9.2-4");
    ASSERT_TRUE(
        wait_for_value("norvane_scan_hosts_up{job=\"norvane-scan\",site=\"10.9.9.2-4\"}", 1))
        << logs();
    // The old site's series go stale, and the rules are evaluated a few times more.
    ASSERT_TRUE(wait_for_value("count(norvane_host_up{job=\"norvane-scan\"})", 1)) << logs();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(query("ALERTS{alertname=\"NorvaneHostGone\"}")->size(), 0u) << logs();
}

TEST_F(PrometheusScrapes, AScannerKilledFiresScannerDown) {
    ASSERT_TRUE(wait_for_value("up{job=\"norvane-scan\"}", 1)) << logs();
    delete scan;
    scan = nullptr;
    EXPECT_TRUE(wait_for_value("up{job=\"norvane-scan\"}", 0)) << logs();
    EXPECT_TRUE(wait_for_value(firing("NorvaneScannerDown"), 1)) << logs();
    EXPECT_EQ(query(firing("NorvaneHostGone"))->size(), 0u);
}

// The queries docs/metrics.md offers and every panel of the Grafana dashboard run.
TEST_F(PrometheusScrapes, TheDocumentedQueriesAndTheDashboardsPanelsRun) {
    ASSERT_TRUE(wait_for_value("count(norvane_agent_requests_total)", 4)) << logs();
    std::vector<std::string> queries = docs_examples().queries;
    ASSERT_GE(queries.size(), 8u);
    const auto dashboard =
        nlohmann::json::parse(read_file(NORVANE_SOURCE_DIR "/monitoring/grafana-dashboard.json"));
    std::size_t panels = 0;
    for (const auto& panel : dashboard.at("panels")) {
        ++panels;
        for (const auto& target : panel.at("targets"))
            queries.push_back(std::regex_replace(target.at("expr").get<std::string>(),
                                                 std::regex(R"(\$site)"), ".*"));
    }
    EXPECT_GE(panels, 10u);
    for (const std::string& q : queries) EXPECT_TRUE(query(q)) << q;
}
