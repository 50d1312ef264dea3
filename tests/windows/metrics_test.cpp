// The metrics for Prometheus on Windows: the endpoint over Winsock (loopback under Wine), the
// agent's and the scan's metrics from norvane-cli.exe.
#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "common/tcp_listener.h"
#include "common/text.h"
#include "console/child_process.h"
#include "metrics/gzip_text.h"
#include "metrics/metrics_endpoint.h"
#include "support/loopback_get.h"
#include "support/temp_dir.h"
#include "windows/wine_paths.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// GET `path` on `ip`:`port`: the whole answer, or empty when nothing could be connected or
// nothing came.
std::string get(int port, const std::string& path, const std::string& headers = "",
                const std::string& ip = "127.0.0.1") {
    const std::string answer = loopback_get(ip, port, path, headers);
    return answer == "unconnected" ? "" : answer;
}

std::string body_of(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

}  // namespace

TEST(MetricsOnWindows, TheEndpointServesThePageInGzipOrPlainAndRefusesOthers) {
    PublishedPage page;
    page.publish("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    auto served = MetricsEndpoint::start("127.0.0.1", 0, [&page] { return page.current(); },
                                         {.allowed = {{0x7F000000u, 8}}});
    ASSERT_TRUE(served) << served.error();
    const int port = (*served)->port();

    const std::string plain = get(port, "/metrics");
    EXPECT_THAT(plain, testing::StartsWith("HTTP/1.1 200 OK"));
    EXPECT_THAT(body_of(plain),
                testing::StartsWith("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n# HELP "
                                    "norvane_metrics_connections_refused_total"));
    const std::string gzip = get(port, "/metrics", "Accept-Encoding: gzip\r\n");
    EXPECT_THAT(gzip, HasSubstr("Content-Encoding: gzip"));
    const auto unpacked = gunzip_text(body_of(gzip));
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_THAT(*unpacked, HasSubstr("a_total 1\n"));
    EXPECT_THAT(get(port, "/other"), testing::StartsWith("HTTP/1.1 404"));

    auto closed = MetricsEndpoint::start("127.0.0.1", 0, [&page] { return page.current(); },
                                         {.allowed = {{0x0A000000u, 8}}});
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(get((*closed)->port(), "/metrics"), "");
}

// [::] with IPV6_V6ONLY off: IPv6 and IPv4 peers alike (Windows' own default is IPv6 alone).
TEST(MetricsOnWindows, AnEndpointOnIpv6TakesIpv4PeersToo) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served = MetricsEndpoint::start("::", 0, [&page] { return page.current(); },
                                         {.allowed = AllowedPeers::local_and({})});
    ASSERT_TRUE(served) << served.error();
    EXPECT_THAT(get((*served)->port(), "/metrics", "", "::1"), testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(get((*served)->port(), "/metrics", "", "127.0.0.1"),
                testing::StartsWith("HTTP/1.1 200"));
}

TEST(MetricsOnWindows, TheCliWritesTheScansMetricsAndServesTheAgents) {
    TempDir dir;
    const std::string cli = windows_path(NORVANE_CLI);
    const std::string file = path_utf8(dir.path()) + "\\scan.prom";
    const auto scan = run_capture(
        {cli, "scan", "127.0.0.1-3", "--no-prescan", "--no-ports", "-q", "--metrics", file});
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->status, 0) << scan->output;
    const std::string written = read_file(utf8_path(file));
    EXPECT_THAT(written, HasSubstr("norvane_scan_hosts_up{site=\"127.0.0.1-3\"} 3\n"));
    EXPECT_THAT(written,
                HasSubstr("norvane_host_up{site=\"127.0.0.1-3\",address=\"127.0.0.2\"} 1\n"));
    // The site's state is kept in the working folder for the next run.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::remove(utf8_path("scan_state\\127.0.0.1-3.json"), ec))
        << ec.message();

    auto agent = start_program({cli, "agent", "serve", "--listen", "127.0.0.1", "--port", "50061",
                                "--allow", "127.0.0.0/8", "--metrics-listen", "127.0.0.1:9161"});
    ASSERT_TRUE(agent) << agent.error();
    std::string page;
    for (int i = 0; i < 100 && page.empty(); ++i) {  // 20 s at most for the start under Wine
        std::this_thread::sleep_for(200ms);
        page = body_of(get(9161, "/metrics"));
    }
    (*agent)->terminate();
    (*agent)->wait();
    EXPECT_THAT(page, HasSubstr("\nnorvane_agent_handlers_active 0\n"));
    EXPECT_THAT(page, HasSubstr("\nnorvane_machine_memory_used_ratio 0."));
    EXPECT_THAT(page, HasSubstr("\nnorvane_machine_cpu_seconds_total{mode=\"idle\"} "));
    EXPECT_THAT(page, HasSubstr("\nnorvane_build_info{version=\""));
    EXPECT_THAT(page, HasSubstr("\nprocess_resident_memory_bytes "));
    EXPECT_THAT(page, HasSubstr("\nprocess_open_fds "));
}
