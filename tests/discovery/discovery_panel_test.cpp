// The Discovery tab on the real window, offscreen, with scripted dialogs. Scans here only
// sweep loopback addresses, with the pre-scan reading the local ARP table (no raw frames).
#include <qcustomplot.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <QHeaderView>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <fstream>
#include <map>

#include <gmock/gmock.h>

#include "app/output_log.h"
#include "core/capabilities.h"
#include "core/palette.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_report.h"
#include "discovery/discovery_tab_fixture.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"

using testing::HasSubstr;

TEST_F(DiscoveryTab, PanelStartsWithItsSettingsAndEveryButtonReady) {
    EXPECT_EQ(parts(window).discovery_target()->placeholderText(),
              "e.g. 192.168.1.0/24 or 192.168.1.1-254");
    EXPECT_EQ(parts(window).discovery_timeout()->text(), "400");
    EXPECT_TRUE(parts(window).probe_ports_chk()->isChecked());
    EXPECT_TRUE(parts(window).use_mdns_arp_chk()->isChecked());
    EXPECT_FALSE(parts(window).snmp_auto_chk()->isChecked());
    EXPECT_EQ(parts(window).snmp_community()->text(), "public");
    EXPECT_EQ(parts(window).snmp_version()->currentText(), "2c");
    EXPECT_EQ(parts(window).sched_interval()->text(), "60");
    EXPECT_EQ(parts(window).sched_export()->currentText(), "csv");
    EXPECT_EQ(parts(window).sched_status_label()->text(), "Scheduler: stopped");
    for (const char* ready : {"Query Agent", "Start Local Agent", "Configure SMTP",
                              "Start Scheduler", "Stop Scheduler", "Run Now"})
        EXPECT_TRUE(button(ready)->isEnabled()) << ready;
    // Edits made after the window was built must show in the settings, because get() is called
    // after them and has to return what the widgets hold at that moment.
    parts(window).snmp_community()->setText("private");
    parts(window).probe_ports_chk()->setChecked(false);
    const auto settings = parts(window).discovery_settings().get();
    EXPECT_EQ(settings.community, "private");
    EXPECT_FALSE(settings.probe_ports);
}

TEST_F(DiscoveryTab, CapabilityNoticesAreTheFirstLines) {
    Norvane::Options options;
    // exit_process is replaced by a function that does nothing, so a call to it from this second
    // window cannot end the test run.
    options.exit_process = [](int) {};
    Norvane bare(std::move(options));
    const QString pane = parts(&bare).output_text()->toPlainText();
    // The first notice must open the pane with no line before it. The SNMP notice is looked for
    // with a leading line break, which proves that it starts a line of its own instead of trailing
    // another message.
    EXPECT_TRUE(pane.startsWith("Packet capture unavailable")) << pane.toStdString();
    EXPECT_THAT(pane.toStdString(), HasSubstr("\nSNMP client library (net-snmp) not installed"));
}

TEST_F(DiscoveryTab, ALogThatIsOffIsSaidFirstAndFoldersAfterTheCapabilities) {
    Norvane::Options options;
    options.exit_process = [](int) {};
    // The two lists end up on either side of the capability notices: `first` goes above them and
    // `later` below. Only the front, second and last lines are pinned, so the number of capability
    // lines in between may vary with the machine.
    options.startup_notices = {
        .first = {"The diagnostic log is off for this run: cannot open 'x': Denied."},
        .later = {"Cannot create folder 'reports': File exists."}};
    Norvane bare(std::move(options));
    const QStringList lines = parts(&bare).output_text()->toPlainText().split('\n');
    // Fewer than three lines must stop the test here, since lines[1] below would otherwise be read
    // past the end.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "The diagnostic log is off for this run: cannot open 'x': Denied.");
    EXPECT_TRUE(lines[1].startsWith("Packet capture unavailable")) << lines[1].toStdString();
    EXPECT_EQ(lines.back(), "Cannot create folder 'reports': File exists.");
}

TEST_F(DiscoveryTab, RefusedTargetsWarnWithTheReason) {
    struct Case {
        QString target, text;
    };
    for (const auto& c : std::vector<Case>{
             {"   ", "Please enter a target range (CIDR or range)."},
             {"printer.local",
              "Could not parse the target range. Try CIDR (192.168.1.0/24) or range "
              "(192.168.1.1-254)."},
             // The reason follows the warning's own words.
             {"10.0.0.5-3",
              "Could not parse the target range. Try CIDR (192.168.1.0/24) or range "
              "(192.168.1.1-254).\n\nNot a valid range: 10.0.0.5-3 runs backwards."},
             {"10.0.0.0/8",
              "Could not parse the target range. Try CIDR (192.168.1.0/24) or range "
              "(192.168.1.1-254).\n\nRange too large: 16777214 addresses; the limit is "
              "1048576."},
         }) {
        // The dialog record is emptied for each case, so a size of 1 and index 0 refer to this
        // target's warning and not to an earlier one.
        script->shown.clear();
        scan(c.target);
        ASSERT_EQ(script->shown.size(), 1u) << c.target.toStdString();
        EXPECT_EQ(script->shown[0].title, "Input");
        EXPECT_EQ(script->shown[0].text, c.text);
    }
    // No refused target may leave a line in the pane: the refusal has to come before the scan
    // announces itself.
    EXPECT_EQ(pane_text(), "");
}

TEST_F(DiscoveryTab, MoreThan1024AddressesAskFirstAndNoKeepsEverything) {
    // One result and its list line are put in by hand, so that answering No can be seen to leave
    // both as they were. A scan that cleared the old results before asking would fail here.
    parts(window).discovered() = {record("198.18.1.1")};
    parts(window).discovery_listbox()->addItem("198.18.1.1  ports:-");
    script->yes_no = {false};
    scan("127.1.0.1-127.1.4.1");  // 1025 loopback addresses
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Large range");
    EXPECT_EQ(script->shown[0].text, "You are scanning 1025 addresses. Continue?");
    EXPECT_EQ(parts(window).discovered().size(), 1u);
    EXPECT_EQ(list_lines(), QStringList{"198.18.1.1  ports:-"});
    EXPECT_EQ(pane_text(), "");

    scan("127.1.0.1-127.1.4.0");  // exactly 1024: no question
    window->stop_task();          // and no need to ping them all
    // The record was not cleared after the first scan, so a count still at 1 means that the second
    // scan opened no dialog.
    EXPECT_EQ(script->shown.size(), 1u);
    EXPECT_TRUE(pane_text().startsWith("Discovery started: 1024 addresses."))
        << pane_text().toStdString();
    // Some hosts may have answered before the stop, so no exact count can be expected, only that
    // the sweep did not list all 1024.
    EXPECT_TRUE(parts(window).discovery_listbox()->count() == 0 ||
                parts(window).discovery_listbox()->count() < 1024);
}

TEST_F(DiscoveryTab, ScanOfLoopbackListsHostsAndDetailsWaitForTheFinish) {
    // Without port probing the details read "Open ports: -" whatever services happen to listen on
    // the test machine.
    parts(window).probe_ports_chk()->setChecked(false);
    scan("127.0.0.1-3");
    // The scan has only just been started, so there may be list lines already but no published
    // result behind them. The double click must then open nothing, not a half-filled record.
    window->on_discovery_double_click(0);  // results are published at the finish only
    EXPECT_TRUE(script->shown.empty());
    ASSERT_TRUE(wait_for_text("Discovery complete. 3 hosts found."));
    EXPECT_EQ(parts(window).discovered().size(), 3u);
    EXPECT_EQ(list_lines().size(), 3);
    // Replies may come in any order here, so the check stops before the last number of the
    // address. For the same reason the expected details further down are built from whichever host
    // came first in discovered().
    EXPECT_THAT(pane_text().toStdString(),
                HasSubstr("Discovery started: 3 addresses.\nAlive: 127.0.0."));
    window->on_discovery_double_click(0);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Host details");
    EXPECT_EQ(script->shown[0].text,
              QString::fromStdString("IP: " + parts(window).discovered()[0].ip +
                                     "\nAlive: True\nOpen ports: -"));
}

// "Fast sweep" (off by default) runs the fast engine from the window: the echo requests go out
// from the program itself, hosts come in address order with their evidence and round trip, in
// the same list lines and results.
TEST_F(DiscoveryTab, FastSweepListsEveryHostInAddressOrderWithItsEvidence) {
    EXPECT_FALSE(parts(window).fast_sweep_chk()->isChecked());
    EXPECT_FALSE(parts(window).discovery_settings().get().fast_sweep);
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).fast_sweep_chk()->setChecked(true);
    EXPECT_TRUE(parts(window).discovery_settings().get().fast_sweep);
    // The setting has to be in place before the scan starts. With it on, the list can be compared
    // line by line, since the order no longer depends on which host answers first.
    scan("127.0.0.1-3");
    ASSERT_TRUE(wait_for_text("Discovery complete. 3 hosts found.")) << pane_text().toStdString();
    EXPECT_EQ(list_lines(),
              QStringList({"127.0.0.1  ports:-", "127.0.0.2  ports:-", "127.0.0.3  ports:-"}));
    ASSERT_EQ(parts(window).discovered().size(), 3u);
    // The evidence must be exactly one entry, the echo reply. The round trip is checked only for
    // being there, because its value differs from run to run.
    for (const auto& host : parts(window).discovered()) {
        EXPECT_EQ(host.evidence, std::vector<std::string>{"icmp"}) << host.ip;
        EXPECT_TRUE(host.rtt_ms.has_value()) << host.ip;
    }
}

// Thousands of hosts: the markers stay (one series per colour, every point), the spokes and
// labels give way to one line that says so.
TEST_F(DiscoveryTab, TopologyOfThousandsOfHostsDrawsMarkersAndSaysWhyNoLabels) {
    // The addresses stay unique and valid: i / 250 runs from 0 to 11 and i % 250 from 0 to 249, so
    // the last one, i = 2999, is 10.1.11.249.
    for (int i = 0; i < 3000; ++i) {
        HostRecord h = record("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        // Every odd host gets port 22, which splits the 3000 into 1500 with SSH and 1500 without.
        // These are the two colours, and so the two graphs, expected below.
        if (i % 2) h.ports = {22};
        parts(window).discovered().push_back(h);
    }
    window->_draw_topology();
    QCustomPlot* plot = parts(window).topo_canvas()->fig();
    // With a spoke and a label for each host there would be 1 + 2 * 3000 = 6001 items, so a count
    // of 2 shows that neither kind was drawn.
    ASSERT_EQ(plot->itemCount(), 2);  // "You" and the note
    // The cast gives null if the second item is not a text, and the assertion after it stops the
    // test before the pointer is used.
    auto* note = qobject_cast<QCPItemText*>(plot->item(1));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
              "3000 hosts: names and links are drawn for up to 256 hosts; double-click a host in "
              "the list for its details");
    ASSERT_EQ(plot->graphCount(), 2);
    // The two series together must hold all 3000 points. Hosts that were dropped or thinned out to
    // save drawing time would show up here.
    EXPECT_EQ(plot->graph(0)->dataCount() + plot->graph(1)->dataCount(), 3000);
    // The tab has to be the current one and the event loop has to run for a while, so that the
    // plot has its final size and is painted before the picture is taken.
    window->show();
    parts(window).master_tabs()->setCurrentWidget(parts(window).discovery_tab());
    pump_for(100);
    ASSERT_TRUE(QDir().mkpath(TEST_ARTIFACT_DIR));
    const QImage picture = parts(window).topo_canvas()->grab().toImage();
    EXPECT_TRUE(picture.save(QString(TEST_ARTIFACT_DIR) + "/topology_3000_hosts.png"));
    // What it shows: the SSH markers' blue on the ring, no spoke between the centre and the
    // ring, and the note's text in the top rows.
    const auto count = [&](QRect area, const std::function<bool(QColor)>& is) {
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the area, so the loops
        // include them; with < one row and one column would be missed. The predicate's bool adds 0
        // or 1 to the count.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += is(picture.pixelColor(x, y));
        return n;
    };
    const QRect all = picture.rect();
    // Only pixels of exactly this colour count, so blended marker edges are left out. The limit of
    // 100 is far below what 1500 markers around the ring should leave.
    EXPECT_GT(count(all, [](QColor c) { return c == QColor(palette::HOST_SSH); }), 100);
    // This area runs from 25% to about 42% of the width and height, which is between the centre
    // and the ring. In a picture 600 pixels wide it covers x from 150 to 249, clear of "You" at
    // 300. A single pixel off the background colour fails the check.
    const QRect inside(all.width() / 4, all.height() / 4, all.width() / 6, all.height() / 6);
    EXPECT_EQ(count(inside, [](QColor c) { return c != QColor(palette::PLOT_BACKGROUND); }), 0)
        << "spokes are drawn";
    // The note is looked for in the top 4% of the picture as light pixels. The check relies on the
    // plot background being darker than a lightness of 100; with a lighter theme it would pass
    // without any text.
    const QRect top(0, 0, all.width(), all.height() / 25);
    EXPECT_GT(count(top, [](QColor c) { return c.lightness() > 100; }), 50) << "no note";
}

// Without a ping program the scan still completes, and says once why it saw nothing.
TEST_F(DiscoveryTab, AScanThatCouldNotSendAPingSaysWhy) {
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).use_mdns_arp_chk()->setChecked(false);
    // The value is copied into a string before setenv, since the pointer from getenv may no longer
    // be valid once the variable changes. An unset PATH is treated as an empty one.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    scan("127.0.0.1-2");
    // The outcome is kept in a variable and asserted only after PATH is restored. A failing
    // assertion leaves the test at once, and every later test in this process would then run with
    // the useless PATH.
    const bool said = wait_for_text("Discovery error: ");
    setenv("PATH", path.c_str(), 1);  // every pinger has ended: the error waits for them all
    ASSERT_TRUE(said);
    EXPECT_THAT(pane_text().toStdString(),
                HasSubstr("Discovery complete. 0 hosts found.\nDiscovery error: no ping could be "
                          "sent: cannot start 'ping': No such file or directory"));
    // Both addresses failed to get a ping out, yet the error must appear once for the scan and not
    // once per address.
    EXPECT_EQ(pane_text().count("Discovery error"), 1);
}

TEST_F(DiscoveryTab, HostDetailsShowSnmpMacAndName) {
    HostRecord h = record("198.18.1.10");
    h.ports = {22, 443};
    // The record here is present but holds no values, as for a host that was polled and gave
    // nothing. The details must still print the SNMP block, with None for each value, instead of
    // leaving it out.
    h.snmp = SnmpInfo{
        {"sysName", std::nullopt}, {"sysDescr", std::nullopt}, {"sysUpTime", std::nullopt}};
    h.mac = "02:aa:bb:cc:dd:10";
    h.mdns_name = "core.local";
    parts(window).discovery_panel()->show_results({h});
    window->on_discovery_double_click(0);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].text,
              "IP: 198.18.1.10\nAlive: True\nOpen ports: 22,443\nSNMP:\n  sysName: None\n  "
              "sysDescr: None\n"
              "  sysUpTime: None\nMAC: 02:aa:bb:cc:dd:10\nmDNS: core.local");
    // Row 1 lies past the single result, so the double click must be ignored: no further dialog
    // and no read beyond the end.
    window->on_discovery_double_click(1);
    EXPECT_EQ(script->shown.size(), 1u);

    // A known vendor is one more last line, and the host list entry's tooltip.
    h.vendor = "Raspberry Pi Foundation";
    // Showing the results again replaces the list, so row 0 is the same host with its vendor. The
    // vendor line must come after all the lines checked above.
    parts(window).discovery_panel()->show_results({h});
    EXPECT_EQ(parts(window).discovery_listbox()->item(0)->toolTip(), "Raspberry Pi Foundation");
    window->on_discovery_double_click(0);
    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_TRUE(
        script->shown[1].text.endsWith("\nmDNS: core.local\nVendor: Raspberry Pi Foundation"))
        << script->shown[1].text.toStdString();
}

TEST_F(DiscoveryTab, ExportsRefuseWithoutResultsAndPdfWithoutTheWriter) {
    button("Export CSV")->click();
    button("Export PDF")->click();
    ASSERT_EQ(script->shown.size(), 2u);
    for (const auto& shown : script->shown) {
        EXPECT_EQ(shown.title, "Export");
        EXPECT_EQ(shown.text, "No discovery results to export.");
    }
    // The results are still empty at this point, yet the dialog now speaks of the PDF writer. So
    // the writer is checked before the results, and this order is what the new title and text pin
    // down.
    set_capabilities({});
    button("Export PDF")->click();
    ASSERT_EQ(script->shown.size(), 3u);
    EXPECT_EQ(script->shown[2].title, "Export PDF");
    EXPECT_THAT(script->shown[2].text.toStdString(), HasSubstr("PDF writer"));
}

TEST_F(DiscoveryTab, ExportsWriteTheChosenFilesAndSaySo) {
    parts(window).discovered() = {record("198.18.1.10"), record("198.18.1.11")};
    const QString base = QString::fromStdString(work_dir.path().string());
    // The script gives out one answer for each file dialog, in the order of the clicks below;
    // nullopt stands for a cancelled dialog. "/hosts" is used twice without an ending, so each
    // export has to add its own: hosts.csv and hosts.pdf.
    script->texts = {std::nullopt, base + "/hosts", base + "/hosts", base + "/missing/x.csv"};
    button("Export CSV")->click();  // cancelled
    button("Export CSV")->click();
    button("Export PDF")->click();
    button("Export CSV")->click();  // a folder that is not there
    // The cancelled export leaves no line, so the text begins with the second click. The failed
    // one is reported without a path.
    EXPECT_EQ(pane_text(), "Discovery CSV exported: " + base +
                               "/hosts.csv\nDiscovery PDF exported: " + base +
                               "/hosts.pdf\nDiscovery CSV export failed.");
    // The cancelled dialog is recorded too, which makes index 0 the first CSV dialog and index 2
    // the PDF one.
    EXPECT_EQ(script->shown[0].title, "Export Discovery CSV");
    EXPECT_EQ(script->shown[0].text, "CSV report (*.csv);;CSV with every field (*.csv)");
    EXPECT_EQ(script->shown[2].title, "Export Discovery PDF");
    EXPECT_TRUE(std::filesystem::exists(work_dir / "hosts.csv"));
    EXPECT_TRUE(std::filesystem::exists(work_dir / "hosts.pdf"));
    // The report keeps its columns; the other form holds every field.
    EXPECT_THAT(read_file(work_dir / "hosts.csv"),
                testing::StartsWith("timestamp_iso,ip,alive,ports,snmp_sysName,snmp_sysDescr,"
                                    "snmp_sysUpTime,mac,mdns_name\r\n"));
    script->texts = {base + "/every"};
    // Choosing the second file filter is what selects the wider form. Its first nine columns are
    // those of the report, in the same order, and the additional ones follow, so a reader that
    // goes by position works with both.
    script->filters = {"CSV with every field (*.csv)"};
    button("Export CSV")->click();
    EXPECT_THAT(read_file(work_dir / "every.csv"),
                testing::StartsWith("timestamp_iso,ip,alive,ports,snmp_sysName,snmp_sysDescr,"
                                    "snmp_sysUpTime,mac,mdns_name,vendor,evidence,rtt_ms,dns_name,"
                                    "netbios_name,netbios_workgroup,netbios_mac,names\r\n"));
}

TEST_F(DiscoveryTab, ClearEmptiesEverythingAndTheTopologyKeepsOnlyItsCentre) {
    HostRecord a = record("198.18.1.10"), b = record("198.18.1.11");
    // Ports 22 and 80 put the two hosts into different colours, which is why two graphs are
    // expected and not one with two points.
    a.ports = {22};
    b.ports = {80};
    parts(window).discovered() = {a, b};
    window->_draw_topology();
    QCustomPlot* plot = parts(window).topo_canvas()->fig();
    EXPECT_EQ(plot->itemCount(), 1 + 2 * 2);  // "You", then a spoke and a label per host
    EXPECT_EQ(plot->graphCount(), 2);         // one marker series per colour
    button("Clear")->click();
    EXPECT_TRUE(parts(window).discovered().empty());
    EXPECT_EQ(parts(window).discovery_listbox()->count(), 0);
    // The same plot object is checked before and after Clear: of the 5 items only "You" remains,
    // and both marker series are gone. The axes must be back at the 0 to 1 square, or the centre
    // would stand off to one side.
    EXPECT_EQ(plot->itemCount(), 1);
    EXPECT_EQ(plot->graphCount(), 0);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0.0);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 1.0);
}

TEST_F(DiscoveryTab, SavesPicturesOfTheTabAndAReportPage) {
    // Eight hosts, .10 to .17, with port sets that include one, several and none, so that the
    // picture shows more than one marker colour. Hosts 0, 3 and 6 also get an mDNS name, and host
    // 1 the SNMP values.
    const std::vector<std::vector<int>> ports{{22, 80}, {443},      {22}, {3389},
                                              {},       {22, 3389}, {80}, {}};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        HostRecord h = record("198.18.1." + std::to_string(10 + i));
        h.ports = ports[i];
        if (i % 3 == 0) h.mdns_name = "host" + std::to_string(i) + ".local";
        if (i == 1)
            h.snmp = SnmpInfo{
                {"sysName", "core-switch"}, {"sysDescr", "Lab switch"}, {"sysUpTime", "4242"}};
        parts(window).discovered().push_back(h);
        // The records are pushed straight into the results here, which does not fill the list, so
        // each line is added by hand to keep row and result at the same index.
        parts(window).discovery_listbox()->addItem(QString::fromStdString(host_list_line(h)));
    }
    parts(window).discovery_target()->setText("198.18.1.0/24");
    window->_draw_topology();
    window->show();
    parts(window).master_tabs()->setCurrentWidget(parts(window).discovery_tab());
    pump_for(100);
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(window->grab().save(dir + "/discovery_tab.png"));
    // The Hosts view with names from each source and a comparison's marks.
    std::vector<HostRecord> named = parts(window).discovered();
    // Host 0 already has the mDNS name host0.local. With a DNS name added, the table must show the
    // DNS one, which is what row_text(0) is checked for at the end.
    named[0].dns_name = "h10.nvlab.test";
    named[2].netbios = NetbiosInfo{"LAB-H12", "NVLAB", std::nullopt};
    parts(window).discovery_panel()->show_results(named);
    // The marks are set directly on the model, keyed by address, without running a comparison.
    // This has to come after show_results, since the marks refer to the hosts then in the table.
    parts(window).host_table()->model()->mark_changes(
        {{"198.18.1.10", "new"}, {"198.18.1.12", "changed: ports 80 -> 22"}}, {});
    parts(window).host_table()->show_changes(true);
    parts(window).discovery().views->setCurrentWidget(parts(window).host_table());
    pump_for(100);
    const QImage hosts = window->grab().toImage();
    ASSERT_TRUE(hosts.save(dir + "/discovery_hosts_named.png"));
    QProcess ocr;  // what the picture shows: the names with their sources, the Change column
    // Error output is merged into the normal output, so the failure message below shows everything
    // the script printed.
    ocr.setProcessChannelMode(QProcess::MergedChannels);
    // The script gets the picture and then the words it has to find in it. It must end with exit
    // code 0, so a name cut off or hidden in the table fails the test even though the model holds
    // it.
    ocr.start("bash",
              {TEST_SOURCE_DIR "/support/screen_text.sh", dir + "/discovery_hosts_named.png",
               "Change", "h10.nvlab.test", "(DNS)", "LAB-H12", "(NetBIOS)", "core-switch"});
    ASSERT_TRUE(ocr.waitForFinished(60000));
    EXPECT_EQ(ocr.exitCode(), 0) << ocr.readAll().toStdString();
    EXPECT_THAT(parts(window).host_table()->model()->row_text(0).toStdString(),
                HasSubstr("h10.nvlab.test (DNS)"));
    const std::string pdf = std::string(TEST_ARTIFACT_DIR) + "/discovery_report.pdf";
    ASSERT_TRUE(export_discovery_pdf(pdf, parts(window).discovered()));
    // The first page is drawn at 60 dpi into the artifact folder. system() returns 0 only if the
    // command ran and succeeded, so this also proves that poppler can read the report. The single
    // quotes keep paths with blanks in one piece.
    EXPECT_EQ(std::system(("pdftoppm -png -r 60 -f 1 -l 1 '" + pdf + "' '" + TEST_ARTIFACT_DIR +
                           "/discovery_report'")
                              .c_str()),
              0);
}

TEST_F(DiscoveryTab, OnlyALeftDoubleClickOpensTheHostDetails) {
    // Result and list line are both needed: the double click finds the row in the list, and the
    // details come from the result at the same index.
    parts(window).discovered().push_back(record("198.18.1.10"));
    parts(window).discovery_listbox()->addItem("198.18.1.10  ports:-");
    // The window is shown and given time for its layout first, because the click position is
    // computed from the item's rectangle on the viewport.
    window->show();
    pump_for(20);
    QWidget* viewport = parts(window).discovery_listbox()->viewport();
    const QPointF at = parts(window)
                           .discovery_listbox()
                           ->visualItemRect(parts(window).discovery_listbox()->item(0))
                           .center();
    const auto double_click = [&](Qt::MouseButton button) {
        const QPointF global = viewport->mapToGlobal(at);
        // A double click is sent as Qt delivers it: press, release, double click, release. The
        // double click takes the place of the second press, and so it counts as a button held
        // down.
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const bool down = type != QEvent::MouseButtonRelease;
            // The last but one argument is the set of buttons still held after the event. It is
            // the button itself on a press and empty on a release.
            QMouseEvent event(type, at, global, button, down ? button : Qt::NoButton,
                              Qt::NoModifier);
            // sendEvent handles the event before it returns, so the event may live on the stack
            // and any dialog is already recorded when the checks run.
            QCoreApplication::sendEvent(viewport, &event);
        }
    };
    double_click(Qt::RightButton);
    double_click(Qt::MiddleButton);
    EXPECT_TRUE(script->shown.empty());
    double_click(Qt::LeftButton);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Host details");
}

// A scan saved, opened again and compared: the tab shows the opened scan marked as such, and
// the comparison marks each host new, gone or changed in the table and sums it up.
TEST_F(DiscoveryTab, ASavedScanOpensAndComparesWithTheScanShown) {
    // Each host has its part in the comparison: a stays the same, b disappears and c gets a new
    // port. Since c has only a NetBIOS name, the summary must fall back to that one.
    HostRecord a = record("198.18.1.10"), b = record("198.18.1.11"), c = record("198.18.1.12");
    a.ports = {22};
    a.dns_name = "h10.nvlab.test";
    b.ports = {80};
    c.netbios = NetbiosInfo{"LAB-H12", "NVLAB", std::nullopt};
    parts(window).discovery_target()->setText("198.18.1.0/24");
    parts(window).discovery_panel()->show_results({a, b, c});
    const QString base = QString::fromStdString(work_dir.path().string());
    // The answer has no ending, and the file is expected as earlier.json, so saving has to add it.
    script->texts = {base + "/earlier"};
    button("Save Scan...")->click();
    ASSERT_TRUE(std::filesystem::exists(work_dir / "earlier.json")) << pane_text().toStdString();
    EXPECT_EQ(pane_text(), "Scan saved: " + base + "/earlier.json");

    // The network a week on: .11 gone, .12 with a new port, .13 new.
    HostRecord c_now = c, d = record("198.18.1.13");
    // c had no ports when it was saved, and the table writes an empty port list as "-". The change
    // therefore reads "ports - -> 3389".
    c_now.ports = {3389};
    c.ports = {};
    d.mdns_name = "lab-h13.local";
    parts(window).discovery_panel()->show_results({a, c_now, d});
    script->texts = {base + "/earlier.json"};
    button("Compare with...")->click();
    const QLabel* label = parts(window).discovery().shown_scan;
    // isVisibleTo asks whether the label would show if the tab did, so the check does not depend
    // on the window being on the screen.
    EXPECT_TRUE(label->isVisibleTo(parts(window).discovery_tab()));
    EXPECT_THAT(label->text().toStdString(),
                HasSubstr("(earlier.json): 1 new device: 198.18.1.13 (lab-h13.local); 1 gone: "
                          "198.18.1.11; 1 changed: 198.18.1.12 (LAB-H12) [ports - -> 3389]"));
    HostTableModel* model = parts(window).host_table()->model();
    QTableView* view = parts(window).host_table()->view();
    EXPECT_FALSE(view->isColumnHidden(HostTableModel::CHANGE));
    // The column's place on the screen is not its index in the model: CHANGE has to be moved next
    // to the first column, where its visual index is 1.
    EXPECT_EQ(view->horizontalHeader()->visualIndex(HostTableModel::CHANGE), 1);
    ASSERT_EQ(model->rowCount(), 4);  // the one gone among them
    // The map sorts the marks by address, so the expected list holds whatever order the table
    // gives its rows. The unchanged host has an empty mark, not a missing one.
    std::map<std::string, QString> marks;
    for (int row = 0; row < model->rowCount(); ++row)
        marks[model->host(row).ip] =
            model->data(model->index(row, HostTableModel::CHANGE), Qt::DisplayRole).toString();
    EXPECT_THAT(marks, testing::ElementsAre(
                           testing::Pair("198.18.1.10", ""), testing::Pair("198.18.1.11", "gone"),
                           testing::Pair("198.18.1.12", "changed: ports - -> 3389"),
                           testing::Pair("198.18.1.13", "new")));
    EXPECT_THAT(pane_text().toStdString(), HasSubstr("\n+ 198.18.1.13 appeared"));
    EXPECT_EQ(parts(window).discovered().size(), 3u) << "the gone host is no result";

    // Opened, the saved scan replaces what the tab shows, marked as opened.
    script->texts = {base + "/earlier.json"};
    button("Open Scan...")->click();
    // The count is 3 before and after opening, so it proves little by itself. The DNS name below
    // shows that the fields survive the file, and the hidden column that the marks of the
    // comparison were dropped.
    EXPECT_EQ(parts(window).discovered().size(), 3u);
    EXPECT_EQ(parts(window).discovered()[0].dns_name, "h10.nvlab.test");
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(view->isColumnHidden(HostTableModel::CHANGE)) << "no comparison shown";
    EXPECT_THAT(label->text().toStdString(), testing::StartsWith("Opened: Scan of 198.18.1.0/24"));
    EXPECT_THAT(label->text().toStdString(), HasSubstr("(earlier.json), 3 hosts."));
    EXPECT_EQ(parts(window).discovery_listbox()->count(), 3);

    // A file that is no scan says so and changes nothing.
    std::ofstream(work_dir / "notes.json") << "{\"hello\": 1}";
    script->texts = {base + "/notes.json"};
    button("Open Scan...")->click();
    // The file dialogs of the earlier steps are in the record as well, so the warning is taken
    // from the back and not by a fixed index.
    ASSERT_FALSE(script->shown.empty());
    EXPECT_EQ(script->shown.back().kind, "warn");
    EXPECT_THAT(script->shown.back().text.toStdString(),
                HasSubstr("'notes.json' is not a saved scan: not a scan document: "));
    EXPECT_EQ(parts(window).discovered().size(), 3u);
}

// The Name column shows the best name; the rest are in its tooltip and the filter finds them.
TEST_F(DiscoveryTab, TheHostTableShowsTheBestNameAndFiltersByEveryName) {
    HostRecord a = record("198.18.1.10"), b = record("198.18.1.11");
    // Host a has a name from three sources, and the DNS name must win. Host b has only its SNMP
    // sysName, which is good enough to show when there is nothing better.
    a.dns_name = "h10.nvlab.test";
    a.mdns_name = "lab-h10.local";
    a.netbios = NetbiosInfo{"LAB-H10", "NVLAB", std::nullopt};
    b.snmp = SnmpInfo{{"sysName", "core-switch"}, {"sysDescr", std::nullopt}, {"sysUpTime", "1"}};
    parts(window).discovery_panel()->show_results({a, b});
    HostTable* table = parts(window).host_table();
    HostTableModel* model = table->model();
    const auto name_of = [&](int row, int role) {
        return model->data(model->index(row, HostTableModel::NAME), role).toString();
    };
    EXPECT_EQ(name_of(0, Qt::DisplayRole), "h10.nvlab.test (DNS)");
    EXPECT_EQ(name_of(0, Qt::ToolTipRole),
              "DNS: h10.nvlab.test\nmDNS: lab-h10.local\nNetBIOS: LAB-H10\nWorkgroup: NVLAB");
    EXPECT_EQ(name_of(1, Qt::DisplayRole), "core-switch (SNMP)");
    // "LAB-H10" is not in the visible Name cell of host a, only among its other names, so one
    // remaining row shows that the filter searches those too. "core-" then has to find host b by
    // part of its name.
    table->filter()->setText("LAB-H10");
    EXPECT_EQ(table->proxy()->rowCount(), 1);
    table->filter()->setText("core-");
    EXPECT_EQ(table->proxy()->rowCount(), 1);
    // The details add the names their other lines leave out.
    script->yes_no.clear();
    parts(window).discovery_listbox()->setCurrentRow(0);
    parts(window).discovery_panel()->on_discovery_double_click(0);
    ASSERT_FALSE(script->shown.empty());
    // The mDNS name has its own line in the details, so the names added after it must not repeat
    // it: DNS, NetBIOS and workgroup follow, each once.
    EXPECT_THAT(script->shown.back().text.toStdString(),
                testing::EndsWith("mDNS: lab-h10.local\nDNS: h10.nvlab.test\nNetBIOS: LAB-H10\n"
                                  "Workgroup: NVLAB"));
}
