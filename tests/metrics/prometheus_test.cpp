// A real Prometheus server scraping norvane-cli's scheduled scan and agent, and an endpoint of
// the test's own whose page changes between runs; asked through its HTTP API. The test runs in a
// network namespace of its own (metrics.private_network), so its fixed loopback ports are free.
#include <httplib.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "discovery/range_parser.h"
#include "metrics/docs_examples.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/scan_metrics.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

constexpr int PROMETHEUS_PORT = 9090;
constexpr int SCAN_METRICS_PORT = 9105;
constexpr int AGENT_METRICS_PORT = 9106;
constexpr int TEST_PAGE_PORT = 9107;

CompletedScan loopback_scan(const std::vector<std::string>& addresses) {
    CompletedScan scan;
    scan.range = "127.0.0.1-3";
    scan.addresses = 3;
    scan.started = std::chrono::system_clock::now();
    scan.ended = scan.started + 1s;
    for (const auto& ip : addresses) {
        HostRecord host;
        host.ip = ip;
        host.evidence = {"icmp"};
        scan.hosts.push_back(host);
    }
    return scan;
}

class PrometheusScrapes : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        page = new PublishedPage;
        site = new SiteState;
        site->site = "loopback";
        publish_run({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
        auto started =
            MetricsEndpoint::start("127.0.0.1", TEST_PAGE_PORT, [] { return page->current(); });
        ASSERT_TRUE(started) << started.error();
        endpoint = started->release();

        const auto log = *dir / "programs.log";
        scan =
            new ChildProcess({NORVANE_CLI, "scan", "127.0.0.1-3", "--every", "0", "--no-ports",
                              "--metrics-listen", "127.0.0.1:" + std::to_string(SCAN_METRICS_PORT),
                              "-q", "--log", (*dir / "scan.log").string()},
                             log, dir->path());
        agent = new ChildProcess(
            {NORVANE_CLI, "agent", "serve", "--listen", "127.0.0.1", "--port", "50050", "--allow",
             "127.0.0.0/8", "--metrics-listen", "127.0.0.1:" + std::to_string(AGENT_METRICS_PORT),
             "--log", (*dir / "agent.log").string()},
            log);

        std::string config =
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n";
        for (const auto& [job, port] :
             {std::pair{"scan", SCAN_METRICS_PORT}, std::pair{"agent", AGENT_METRICS_PORT},
              std::pair{"page", TEST_PAGE_PORT}})
            config +=
                std::string("  - job_name: ") + job +
                "\n    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(port) +
                "']\n";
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

    // The samples of an instant query now: each series' labels and value.
    static std::vector<std::pair<nlohmann::json, double>> query(const std::string& expression) {
        httplib::Client client("127.0.0.1", PROMETHEUS_PORT);
        client.set_read_timeout(5, 0);
        const httplib::Params params{{"query", expression}};
        auto answer = client.Get("/api/v1/query", params, httplib::Headers{});
        if (!answer || answer->status != 200) return {};
        const auto json = nlohmann::json::parse(answer->body, nullptr, false);
        std::vector<std::pair<nlohmann::json, double>> samples;
        if (json.is_discarded() || json.value("status", "") != "success") return samples;
        for (const auto& s : json["data"]["result"])
            samples.emplace_back(s["metric"], std::stod(s["value"][1].template get<std::string>()));
        return samples;
    }
    // Waits up to 40 s for the query to give exactly one series with `value`.
    static bool wait_for_value(const std::string& expression, double value) {
        for (int i = 0; i < 200; ++i) {
            const auto samples = query(expression);
            if (samples.size() == 1 && samples[0].second == value) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    static std::string logs() {
        return read_file(*dir / "prometheus.log") + read_file(*dir / "programs.log");
    }

    static inline TempDir* dir = nullptr;
    // The test page's next run, folded into its site as a scanner does.
    static void publish_run(const std::vector<std::string>& up) {
        const CompletedScan run = loopback_scan(up);
        fold_run(*site, run, parse_target_range(run.range), std::chrono::hours(24));
        page->publish(scan_metrics_text(*site));
    }

    static inline PublishedPage* page = nullptr;
    static inline SiteState* site = nullptr;
    static inline MetricsEndpoint* endpoint = nullptr;
    static inline ChildProcess* scan = nullptr;
    static inline ChildProcess* agent = nullptr;
    static inline ChildProcess* prometheus = nullptr;
};

}  // namespace

TEST_F(PrometheusScrapes, TheScheduledScanAndTheAgentAsPrometheusSeesThem) {
    EXPECT_TRUE(wait_for_value("norvane_scan_hosts_up{job=\"scan\",site=\"127.0.0.1-3\"}", 3))
        << logs();
    EXPECT_TRUE(wait_for_value("count(norvane_host_up{job=\"scan\"})", 3)) << logs();
    EXPECT_TRUE(wait_for_value("norvane_scan_addresses{job=\"scan\"}", 3));
    EXPECT_TRUE(wait_for_value("up{job=\"agent\"}", 1)) << logs();
    EXPECT_TRUE(wait_for_value("norvane_agent_handlers_active{job=\"agent\"}", 0));
    EXPECT_TRUE(wait_for_value("count(norvane_agent_requests_total{job=\"agent\"})", 4));
    EXPECT_EQ(query("norvane_machine_memory_used_ratio{job=\"agent\"}").size(), 1u);
    EXPECT_TRUE(wait_for_value("norvane_scan_failures_total{job=\"scan\",reason=\"sweep\"}", 0));
    EXPECT_EQ(query("norvane_build_info{job=\"agent\"}").size(), 1u);
}

TEST_F(PrometheusScrapes, AHostLostInTheNextRunIsDownNotAbsent) {
    ASSERT_TRUE(wait_for_value("sum(norvane_host_up{job=\"page\"})", 3)) << logs();
    publish_run({"127.0.0.1", "127.0.0.3"});
    EXPECT_TRUE(wait_for_value("sum(norvane_host_up{job=\"page\"})", 2)) << logs();
    EXPECT_TRUE(wait_for_value("norvane_host_up{job=\"page\",address=\"127.0.0.2\"}", 0));
    EXPECT_TRUE(wait_for_value("count(norvane_host_up{job=\"page\"})", 3));
    EXPECT_TRUE(wait_for_value("norvane_scan_hosts_up{job=\"page\"}", 2));
}

// The queries docs/metrics.md offers for Grafana run, and give series once the agent and the
// scan have been scraped.
TEST_F(PrometheusScrapes, TheDocumentedQueriesRun) {
    ASSERT_TRUE(wait_for_value("count(norvane_host_up{job=\"scan\"})", 3)) << logs();
    const DocsExamples docs = docs_examples();
    ASSERT_GE(docs.queries.size(), 4u);
    for (const std::string& q : docs.queries) {
        httplib::Client client("127.0.0.1", PROMETHEUS_PORT);
        const httplib::Params params{{"query", q}};
        auto answer = client.Get("/api/v1/query", params, httplib::Headers{});
        ASSERT_TRUE(answer) << q;
        EXPECT_EQ(answer->status, 200) << q << "\n" << answer->body;
    }
}
