// The Discovery tab while a scan runs and after it: progress, one scan at a time, a stop that
// keeps what was found, the host table, the actions on a host and the keyboard. Scans sweep
// loopback addresses only, where every address answers.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "app/output_log.h"
#include "discovery/discovery_tab_fixture.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"

using testing::HasSubstr;

namespace {

// More than one batch of pingers, fewer than the 1024 that ask first: 1018 addresses.
const QString LONG_RANGE = "127.0.0.1-127.0.3.250";

QStringList column(HostTable* table, int c) {
    QStringList out;
    for (int row = 0; row < table->proxy()->rowCount(); ++row)
        out << table->proxy()->index(row, c).data().toString();
    return out;
}

void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
}

QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    static QAction none;
    return &none;
}

}  // namespace

// The real probes, but the first host's port probe waits until the test lets it go: the scan
// is then surely in its probing phase when the test looks and stops it.
class GatedScan : public DiscoveryTab {
  protected:
    void SetUp() override {
        DiscoveryProbes probes = DiscoveryProbes::real();
        probes.probe_ports = [real = probes.probe_ports, release = release,
                              held = held](const std::string& ip) {
            held->set();
            release->wait_for(std::chrono::seconds(60));
            return real(ip);
        };
        discovery_probes = probes;
        DiscoveryTab::SetUp();
    }
    void TearDown() override {
        release->set();
        DiscoveryTab::TearDown();
    }
    std::shared_ptr<StopEvent> release = std::make_shared<StopEvent>();
    std::shared_ptr<StopEvent> held = std::make_shared<StopEvent>();  // a probe is waiting
};

// While a scan runs the tab says so: Start Scan is busy, Stop Scan is ready, the status line
// counts as the command line does, the bar follows and the topology says it shows the last
// scan. A second start is refused with a reason, and a stop keeps every host found: the list,
// the results, the table and the CSV then hold the same hosts, those not probed marked so.
TEST_F(GatedScan, AScanShowsItsProgressRunsAloneAndAStopKeepsWhatItFound) {
    const auto& w = parts(window).discovery();
    EXPECT_EQ(w.status->text(), "Ready.");
    EXPECT_FALSE(w.stop->isEnabled());
    scan(LONG_RANGE);
    EXPECT_FALSE(w.start->isEnabled());
    EXPECT_EQ(w.start->text(), "Scanning...");
    EXPECT_TRUE(w.stop->isEnabled());
    EXPECT_THAT(w.topology->note().toStdString(), HasSubstr("previous scan"));
    // Every loopback address answers, but on a loaded machine one may miss its time-out: the
    // count of hosts found is what the scan found.
    ASSERT_TRUE(wait_until(
        [&] {
            return held->is_set() && w.status->text().startsWith(
                                         "Probing the hosts found: Swept 1018/1018 addresses, ");
        },
        60'000))
        << w.status->text().toStdString();
    EXPECT_THAT(w.status->text().toStdString(),
                testing::MatchesRegex(".*, [0-9]+ up, [0-9]+\\.[0-9] s"));
    EXPECT_GT(w.progress->maximum(), 1);
    EXPECT_EQ(w.progress->value(), 0);

    window->start_discovery_scan();  // refused: it would mix into this scan's list
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Scan");
    EXPECT_THAT(script->shown[0].text.toStdString(), HasSubstr("already running"));
    EXPECT_EQ(pane_text().count("Discovery started: "), 1);

    w.stop->click();
    EXPECT_THAT(w.status->text().toStdString(), HasSubstr("Stopping"));
    release->set();  // the host in hand is finished, the others are not asked
    ASSERT_TRUE(wait_for_text("Discovery complete. ", 60'000));
    ASSERT_TRUE(wait_until([&] { return w.start->isEnabled(); }, 10'000));
    EXPECT_EQ(w.start->text(), "Start Scan");
    EXPECT_FALSE(w.stop->isEnabled());
    EXPECT_TRUE(w.topology->note().isEmpty());

    const auto& found = parts(window).discovered();
    ASSERT_GT(found.size(), 1u);
    const std::size_t n = found.size();
    EXPECT_THAT(pane_text().toStdString(),
                HasSubstr("Discovery complete. " + std::to_string(n) + " hosts found."));
    EXPECT_THAT(w.status->text().toStdString(),
                testing::MatchesRegex("Discovery complete\\. " + std::to_string(n) +
                                      " hosts found\\. Stopped after [0-9.]+ s; " +
                                      std::to_string(n - 1) + " not probed\\."));
    ASSERT_EQ(w.list->count(), static_cast<int>(n));
    ASSERT_EQ(w.table->model()->rowCount(), static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::string line = w.list->item(static_cast<int>(i))->text().toStdString();
        EXPECT_EQ(line, found[i].ip + (i == 0 ? "  ports:-" : "  ports:not probed"));
        EXPECT_EQ(found[i].probed, i == 0);
        EXPECT_EQ(w.table->model()->host(static_cast<int>(i)).ip, found[i].ip);
    }

    script->texts.push_back(QString::fromStdString((work_dir / "stopped.csv").string()));
    window->export_discovery_csv_ui();
    std::ifstream csv(work_dir / "stopped.csv");
    std::size_t rows = 0, marked = 0;
    for (std::string line; std::getline(csv, line);) {
        ++rows;
        marked += line.find(",not probed,") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(rows, n + 1);  // and the header
    EXPECT_EQ(marked, n - 1);
}

// Enter in the target starts a scan; Escape in the tab stops it.
TEST_F(GatedScan, EnterStartsAScanAndEscapeStopsIt) {
    const auto& w = parts(window).discovery();
    window->show();
    w.target->setText(LONG_RANGE);
    press(w.target, Qt::Key_Return);
    ASSERT_TRUE(wait_for_text("Discovery started: 1018 addresses."));
    ASSERT_TRUE(wait_until([&] { return held->is_set() && w.status->text().startsWith("Probing"); },
                           60'000));
    press(w.list, Qt::Key_Escape);  // no control takes it: the tab does
    EXPECT_THAT(w.status->text().toStdString(), HasSubstr("Stopping"));
    release->set();
    ASSERT_TRUE(wait_for_text("Discovery complete. ", 60'000));
    ASSERT_TRUE(wait_until([&] { return w.start->isEnabled(); }, 10'000));
    EXPECT_THAT(w.status->text().toStdString(), HasSubstr("Stopped after"));
}

// The table sorts addresses by their value (198.18.0.10 after 198.18.0.9, IPv6 after IPv4),
// filters on any column, and Enter or a double-click on a row opens that row's host, whatever
// order the rows stand in.
TEST_F(DiscoveryTab, TheHostTableSortsByValueFiltersAndOpensTheRowsHost) {
    std::vector<HostRecord> hosts;
    for (const char* ip :
         {"198.18.0.10", "2001:db8::a", "198.18.0.9", "198.18.0.100", "2001:db8::9", "198.18.0.2"})
        hosts.push_back(record(ip));
    hosts[0].snmp =
        SnmpInfo{{"sysName", "core-switch"}, {"sysDescr", "Lab switch"}, {"sysUpTime", "42"}};
    hosts[2].mdns_name = "printer.local";
    hosts[2].mac = "02:00:5e:00:00:09";
    hosts[2].ports = {80, 443};
    hosts[3].probed = false;
    hosts[3].rtt_ms = 1.25;
    hosts[3].evidence = {"icmp", "arp"};
    parts(window).discovery_panel()->show_results(hosts);
    HostTable* table = parts(window).host_table();
    EXPECT_EQ(column(table, HostTableModel::ADDRESS),
              QStringList({"198.18.0.10", "2001:db8::a", "198.18.0.9", "198.18.0.100",
                           "2001:db8::9", "198.18.0.2"}));  // the scan's order at first
    table->view()->sortByColumn(HostTableModel::ADDRESS, Qt::AscendingOrder);
    EXPECT_EQ(column(table, HostTableModel::ADDRESS),
              QStringList({"198.18.0.2", "198.18.0.9", "198.18.0.10", "198.18.0.100", "2001:db8::9",
                           "2001:db8::a"}));
    EXPECT_EQ(column(table, HostTableModel::PORTS),
              QStringList({"-", "80,443", "-", "not probed", "-", "-"}));
    EXPECT_EQ(column(table, HostTableModel::NAME)[1], "printer.local (mDNS)");
    EXPECT_EQ(column(table, HostTableModel::NAME)[2], "core-switch (SNMP)");
    EXPECT_EQ(column(table, HostTableModel::RTT)[3], "1.25 ms");
    EXPECT_EQ(column(table, HostTableModel::UP_BY)[3], "icmp, arp");

    table->view()->selectRow(2);
    table->view()->setCurrentIndex(table->proxy()->index(2, 0));
    press(table->view(), Qt::Key_Return);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_THAT(script->shown[0].text.toStdString(), testing::StartsWith("IP: 198.18.0.10\n"));

    table->filter()->setText("SWITCH");
    EXPECT_EQ(column(table, HostTableModel::ADDRESS), QStringList({"198.18.0.10"}));
    table->filter()->setText("02:00:5e");
    EXPECT_EQ(column(table, HostTableModel::ADDRESS), QStringList({"198.18.0.9"}));
    table->filter()->clear();
    EXPECT_EQ(table->proxy()->rowCount(), 6);

    // The list opens by address too.
    window->on_discovery_double_click(2);
    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_THAT(script->shown[1].text.toStdString(), testing::StartsWith("IP: 198.18.0.9\n"));

    // A picture of the table, its headers read back.
    window->show();
    parts(window).master_tabs()->setCurrentWidget(parts(window).discovery_tab());
    parts(window).discovery().views->setCurrentWidget(table);
    pump_for(100);
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/discovery_hosts.png";
    ASSERT_TRUE(window->grab().save(path));
    QProcess ocr;
    ocr.setProcessChannelMode(QProcess::MergedChannels);
    ocr.start("bash", {TEST_SOURCE_DIR "/support/screen_text.sh", path, "Address", "Open ports",
                       "sysDescr", "Up by", "Vendor", "printer.local", "not probed", "Ready."});
    ASSERT_TRUE(ocr.waitForFinished(60000));
    EXPECT_EQ(ocr.exitCode(), 0) << ocr.readAll().toStdString();
}

// Each entry of a host's menu does what it says, and says in the output log what it ran.
TEST_F(DiscoveryTab, TheMenuOfAHostRunsWhatItSays) {
    HostRecord printer = record("127.0.0.9");
    printer.ports = {443};
    printer.mac = "02:00:5e:00:00:09";
    HostRecord unknown = record("127.0.0.8");
    parts(window).discovery_panel()->show_results({printer, unknown});
    DiscoveryPanel* panel = parts(window).discovery_panel();

    auto menu = panel->make_host_menu(printer);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"Details", "Copy address", "Copy MAC", "Copy row",
                                  "Open https://127.0.0.9/", "Open http://127.0.0.9/", "SSH",
                                  "Remote Desktop", "Ping", "Trace Route", "Port Scan...",
                                  "Wake-on-LAN"}));
    action(*menu, "Copy address")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "127.0.0.9");
    action(*menu, "Copy MAC")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "02:00:5e:00:00:09");
    action(*menu, "Copy row")->trigger();
    EXPECT_THAT(QApplication::clipboard()->text().toStdString(),
                testing::StartsWith("127.0.0.9\t\t02:00:5e:00:00:09\t"));
    action(*menu, "Open https://127.0.0.9/")->trigger();
    action(*menu, "SSH")->trigger();
    action(*menu, "Remote Desktop")->trigger();  // the desktop's rdp:// handler on Linux
    EXPECT_EQ(opened_urls,
              std::vector<QString>({"https://127.0.0.9/", "ssh://127.0.0.9", "rdp://127.0.0.9"}));
    EXPECT_THAT(pane_text().toStdString(), HasSubstr(">>> open https://127.0.0.9/\n"));
    EXPECT_THAT(pane_text().toStdString(), HasSubstr(">>> open ssh://127.0.0.9\n"));

    action(*menu, "Details")->trigger();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_THAT(script->shown[0].text.toStdString(), testing::StartsWith("IP: 127.0.0.9\n"));

    // The console's own command, against the host, in the console tab.
    action(*menu, "Ping")->trigger();
    EXPECT_EQ(parts(window).master_tabs()->currentWidget(), parts(window).net_tab());
    EXPECT_EQ(parts(window).target_entry()->currentText(), "127.0.0.9");
    ASSERT_TRUE(wait_for_text(">>> ping", 30'000)) << pane_text().toStdString();
    EXPECT_THAT(pane_text().toStdString(), HasSubstr("127.0.0.9"));
    // Its first answer: the program runs, and is the console's to stop.
    ASSERT_TRUE(wait_for_text("bytes from 127.0.0.9", 30'000)) << pane_text().toStdString();
    window->stop_task();
    ASSERT_TRUE(parts(window).workers().wait_idle(std::chrono::seconds(30)));

    // A wake-up packet needs a MAC, and a network of this machine to broadcast on.
    auto unknown_menu = panel->make_host_menu(unknown);
    EXPECT_FALSE(action(*unknown_menu, "Copy MAC")->isEnabled());
    action(*unknown_menu, "Wake-on-LAN")->trigger();
    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_EQ(script->shown[1].title, "Wake-on-LAN");
    EXPECT_THAT(script->shown[1].text.toStdString(), HasSubstr("No MAC address is known"));
    action(*menu, "Wake-on-LAN")->trigger();  // loopback has no broadcast
    ASSERT_EQ(script->shown.size(), 3u);
    EXPECT_THAT(pane_text().toStdString(),
                HasSubstr("Wake-on-LAN error: 127.0.0.9 is on no network attached"));
}
