// Reports for a /16 of results (65,534 hosts) and a topology redraw of 1,000 hosts.
#include <qcustomplot.h>
#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "core/capabilities.h"
#include "discovery/discovery_report.h"
#include "discovery/range_parser.h"
#include "discovery/ui/topology_view.h"
#include "startup/capability_probes.h"

namespace {
// Builds made-up scan results, times their export to CSV and PDF one after the other, then times
// drawing a smaller set in the topology view. One clock is restarted between the steps, and the
// files go to a temporary directory that is removed at the end. Memory is read as the process's
// peak, which never falls, so each figure includes everything before it.
long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
std::vector<HostRecord> results(const std::string& range) {
    std::vector<HostRecord> hosts;
    int i = 0;
    for (const auto& ip : parse_target_range(range)) {
        HostRecord h;
        h.ip = ip;
        // The remainders mix full and sparse hosts in a repeatable way: host 0 gets ports, SNMP
        // and a MAC, host 1 none of them, host 12 ports and SNMP only.
        h.ports = i % 3 == 0 ? std::vector<int>{22, 80, 443} : std::vector<int>{};
        if (i % 4 == 0)
            h.snmp = SnmpInfo{{"sysName", "sw-" + std::to_string(i)},
                              {"sysDescr", "Switch, rack 4"},
                              {"sysUpTime", "123456"}};
        if (i % 5 == 0) h.mac = "02:00:00:00:00:01";
        ++i;
        hosts.push_back(std::move(h));
    }
    return hosts;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Capabilities caps;
    caps.has_pdf = probe_pdf();
    set_capabilities(caps);
    const auto hosts = results("10.1.0.0/16");
    const auto dir = std::filesystem::temp_directory_path() / "norvane-report-bench";
    std::filesystem::create_directories(dir);
    const long base = peak_kb();

    QElapsedTimer clock;
    clock.start();
    const bool csv = export_discovery_csv((dir / "r.csv").string(), hosts).ok();
    const qint64 csv_ms = clock.restart();
    const long csv_peak = peak_kb();
    const bool pdf = export_discovery_pdf((dir / "r.pdf").string(), hosts).ok();
    const qint64 pdf_ms = clock.restart();
    const long pdf_peak = peak_kb();
    // The page count is worked out from the number of hosts, not read from the file: 65,534 hosts
    // give 1 + 65,547 / 15 = 4,370.
    std::printf(
        "reports, %zu hosts: CSV %lld ms (%s, %.1f MB), PDF %lld ms (%s, %.1f MB, %ju pages); peak "
        "RSS "
        "%ld MB with the results, %ld MB after CSV, %ld MB after PDF (goals: CSV < 500 ms, PDF < "
        "5000 ms)\n",
        hosts.size(), static_cast<long long>(csv_ms), csv ? "ok" : "FAILED",
        std::filesystem::file_size(dir / "r.csv") / 1e6, static_cast<long long>(pdf_ms),
        pdf ? "ok" : "FAILED", std::filesystem::file_size(dir / "r.pdf") / 1e6,
        static_cast<std::uintmax_t>(1 + (hosts.size() + 13) / 15), base / 1024, csv_peak / 1024,
        pdf_peak / 1024);

    TopologyView view;
    view.resize(900, 860);
    view.show();
    // From 0.1 to 3.232 is 3 * 256 + 232 = 1,000 addresses.
    const auto thousand = results("10.2.0.1-10.2.3.232");
    clock.restart();
    view.draw(thousand);
    // Paints before returning; a queued replot would leave the painting out of the measured time.
    view.fig()->replot(QCustomPlot::rpImmediateRefresh);
    std::printf("topology: %zu hosts built and painted in %lld ms (goal < 200 ms)\n",
                thousand.size(), static_cast<long long>(clock.elapsed()));
    std::printf("reproduce: QT_QPA_PLATFORM=offscreen build-release/bench/bench_reports\n");
    std::filesystem::remove_all(dir);
    return 0;
}
