// The Discovery tab scanning the lab from the real window, offscreen, inside the scanner
// namespace: the pre-scan's ARP sweep and mDNS lookup, ports and SNMP, then the pictures.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <gmock/gmock.h>

#include "app/output_log.h"
#include "core/capabilities.h"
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
    for (const auto& h : window->discovered) found.push_back(h.ip);
    EXPECT_THAT(found, testing::UnorderedElementsAre("198.18.1.2", "198.18.1.10", "198.18.1.11",
                                                     "198.18.1.13"));
    for (const auto& h : window->discovered) {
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
