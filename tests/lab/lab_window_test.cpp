// The Discovery tab scanning the lab from the real window, offscreen, inside the scanner
// namespace: the pre-scan's ARP sweep and mDNS lookup, ports and SNMP, then the pictures.
#include <qcustomplot.h>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/output_log.h"
#include "core/capabilities.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"
#include "lab/lab_layout.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using LabWindow = WindowTest;

TEST_F(LabWindow, ScanFromTheDiscoveryTabFindsTheLabHosts) {
    ASSERT_TRUE(capabilities().has_packet_capture);
    parts(window).discovery_target()->setText(QString::fromStdString(lab::LAB_NETWORK));
    parts(window).snmp_community()->setText(QString::fromStdString(lab::COMMUNITY));
    parts(window).snmp_auto_chk()->setChecked(true);
    window->start_discovery_scan();
    ASSERT_TRUE(wait_for_text("Discovery complete.", 120'000)) << pane_text().toStdString();

    std::vector<std::string> found;
    for (const auto& h : parts(window).discovered()) found.push_back(h.ip);
    EXPECT_THAT(found, testing::UnorderedElementsAre("198.18.1.2", "198.18.1.10", "198.18.1.11",
                                                     "198.18.1.13"));
    for (const auto& h : parts(window).discovered()) {
        if (h.ip == "198.18.1.10") {
            EXPECT_EQ(h.ports, (std::vector<int>{22, 80}));
            EXPECT_EQ(h.mdns_name, "lab-h10.local");
            EXPECT_TRUE(h.mac.has_value());
        }
    }
    EXPECT_EQ(parts(window).discovery_listbox()->count(), 4);
    EXPECT_THAT(pane_text().toStdString(), testing::HasSubstr("SNMP 198.18.1.10: sysName=lab-h10"));

    window->show();
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    for (QWidget* tab : {parts(window).discovery_tab(), parts(window).net_tab()}) {
        parts(window).master_tabs()->setCurrentWidget(tab);
        pump_for(100);
        ASSERT_TRUE(window->grab().save(dir + (tab == parts(window).net_tab()
                                                   ? "/lab_scan_log.png"
                                                   : "/lab_scan_discovery.png")));
    }
}

namespace {

// The addresses of the rows of a CSV report (its second column).
std::set<std::string> report_addresses(const std::filesystem::path& csv) {
    std::set<std::string> out;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const auto first = line.find(',');
        if (first == std::string::npos) continue;
        out.insert(line.substr(first + 1, line.find(',', first + 1) - first - 1));
    }
    return out;
}

std::set<std::string> addresses(const std::vector<HostRecord>& hosts) {
    std::set<std::string> out;
    for (const auto& h : hosts) out.insert(h.ip);
    return out;
}

}  // namespace

// Every way the window sweeps, on a machine made busy by the test, lists exactly the hosts that
// answer: the late host (300 ms) is listed, the dead addresses and those a router calls
// unreachable are not. Scan and Run Now by each engine, then a scheduled run.
TEST_F(LabWindow, EveryWayTheWindowSweepsListsExactlyTheHostsThatAnswerOnABusyMachine) {
    std::filesystem::create_directory(work_dir / "reports");  // as the start-up makes it
    const lab::BusyLoops busy;
    parts(window).discovery_target()->setText(QString::fromStdString(lab::TIMING_RANGE));
    parts(window).discovery_timeout()->setText(QString::fromStdString(lab::TIMING_TIMEOUT_MS));
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).use_mdns_arp_chk()->setChecked(false);
    int scans = 0;
    for (const bool fast : {false, true}) {
        const std::string engine = fast ? "fast sweep" : "classic sweep";
        parts(window).fast_sweep_chk()->setChecked(fast);
        for (int round = 0; round < 2; ++round) {
            window->start_discovery_scan();
            ++scans;
            ASSERT_TRUE(wait_until(
                [&] { return pane_text().count("Discovery complete. ") == scans; }, 120'000))
                << engine;
            EXPECT_EQ(addresses(parts(window).discovered()), lab::TIMING_UP) << engine;
            EXPECT_EQ(parts(window).discovery_listbox()->count(), 3) << engine;
        }
        const auto reports_before = pane_text().count("Run saved: ");
        window->run_scheduled_now();
        ASSERT_TRUE(wait_until(
            [&] { return pane_text().count("Run saved: ") == reports_before + 1; }, 120'000))
            << engine << "\n"
            << pane_text().toStdString();
    }
    parts(window).sched_interval()->setText("60");
    window->start_scheduler_ui();  // the first run at once, with the fast sweep still ticked
    ASSERT_TRUE(wait_for_text("Scheduled scan saved: ", 120'000)) << pane_text().toStdString();
    window->stop_scheduler_ui();
    ASSERT_TRUE(parts(window).workers().wait_idle(std::chrono::seconds(60)));

    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir / "reports"))
        if (entry.path().extension() == ".csv") reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 3u) << "two Run Now reports and one scheduled";
    for (const auto& report : reports)
        EXPECT_EQ(report_addresses(report), lab::TIMING_UP) << report;
}

// Stopped from its own tab while it probes the lab's hosts, a scan keeps every host it found:
// the list, the results, the table, the topology and the CSV report hold the same hosts in the
// same order, and a second Start Scan meanwhile is refused instead of mixing into them.
TEST_F(LabWindow, AStopFromTheTabKeepsWhatWasFoundInEveryView) {
    std::filesystem::create_directory(work_dir / "reports");
    parts(window).discovery_target()->setText(QString::fromStdString(lab::LAB_NETWORK));
    parts(window).snmp_community()->setText("not-the-community");  // each poll waits its time-out
    parts(window).snmp_auto_chk()->setChecked(true);
    const auto& w = parts(window).discovery();
    window->start_discovery_scan();
    ASSERT_TRUE(wait_until([&] { return w.list->count() > 0; }, 120'000))
        << pane_text().toStdString();
    window->start_discovery_scan();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Scan");
    w.stop->click();
    ASSERT_TRUE(wait_for_text("Discovery complete.", 120'000)) << pane_text().toStdString();
    ASSERT_TRUE(wait_until([&] { return w.start->isEnabled(); }, 10'000));

    const auto& found = parts(window).discovered();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(pane_text().count("Discovery started: "), 1);
    ASSERT_EQ(w.list->count(), static_cast<int>(found.size()));
    ASSERT_EQ(w.table->model()->rowCount(), static_cast<int>(found.size()));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(w.list->item(static_cast<int>(i))
                        ->text()
                        .startsWith(QString::fromStdString(found[i].ip + "  ports:")));
        EXPECT_EQ(w.table->model()->host(static_cast<int>(i)).ip, found[i].ip);
    }
    int markers = 0;
    for (int g = 0; g < w.topology->fig()->graphCount(); ++g)
        markers += w.topology->fig()->graph(g)->dataCount();
    EXPECT_EQ(markers, static_cast<int>(found.size()));

    script->texts.push_back(QString::fromStdString((work_dir / "stopped.csv").string()));
    window->export_discovery_csv_ui();
    std::set<std::string> listed;
    for (const auto& h : found) listed.insert(h.ip);
    EXPECT_EQ(report_addresses(work_dir / "stopped.csv"), listed);
}
