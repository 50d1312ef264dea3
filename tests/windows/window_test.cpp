// The window on Windows, in-process on the offscreen platform with scripted dialogs: one flow
// per tab through the real widgets and the Windows layer beneath them (under Wine here).
#include <windows.h>

#include <wincred.h>  // builds on windows.h

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/close_signal.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "discovery/host_record.h"
#include "startup/module_startup.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"
#include "windows/session_window.h"
#include "windows/test_mail_peers.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The capabilities as a start on this system finds them.
class WindowsWindow : public WindowTest {
  protected:
    void SetUp() override {
        set_capabilities({});
        probe_start_capabilities();
        probe_credential_stores();
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        set_capabilities({});
    }
    QPushButton* button(const QString& text_or_name) const {
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->text() == text_or_name || b->objectName() == text_or_name) return b;
        throw std::runtime_error("no button " + text_or_name.toStdString());
    }
    bool workers_done() { return parts(window).workers().wait_idle(std::chrono::seconds(30)); }
};

}  // namespace

TEST_F(WindowsWindow, IpConfigFullStreamsTheSystemsIpconfigIntoTheLog) {
    button("IP Config Full")->click();
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_for_text("127.0.0.1", 10000)) << pane_text().toStdString();
    EXPECT_THAT(pane_text().toStdString(), StartsWith(">>> ipconfig /all\n"));
}

TEST_F(WindowsWindow, AProfilesPasswordGoesToTheCredentialManagerAndConnectShowsTheRefusal) {
    ASSERT_TRUE(capabilities().has_os_credential_store);
    const std::string password = "p\u00e4ss 1";
    parts(window).ent_letter()->setText("Q");
    parts(window).ent_path()->setText("\\\\fs01.invalid\\share");
    parts(window).ent_user()->setText("tech");
    parts(window).ent_pass()->setText(QString::fromStdString(password));
    button("save_map_button")->click();
    ASSERT_TRUE(workers_done());

    PCREDENTIALW raw = nullptr;
    ASSERT_TRUE(CredReadW(widen_utf8("Norvane:Norvane:\\\\fs01.invalid\\share|tech").c_str(),
                          CRED_TYPE_GENERIC, 0, &raw));
    const std::wstring stored(reinterpret_cast<const wchar_t*>(raw->CredentialBlob),
                              raw->CredentialBlobSize / sizeof(wchar_t));
    CredFree(raw);
    EXPECT_EQ(narrow_utf16(stored), password);
    EXPECT_TRUE(read_file(work_dir / "network_vault.json").find("p\u00e4ss") == std::string::npos);

    // Connect: Windows (Wine here) cannot reach the share, and the box says why in its words.
    ASSERT_TRUE(wait_until([&] { return !script->shown.empty(); }, 30000));
    script->shown.clear();
    auto* row = parts(window).list_frame()->findChild<QFrame*>("profile_row");
    ASSERT_NE(row, nullptr);
    row->findChild<QPushButton*>("profile_connect")->click();
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_until([&] { return !script->shown.empty(); }, 30000));
    EXPECT_EQ(script->shown[0].kind, "error");
    EXPECT_EQ(script->shown[0].title, "Mapping Error");
    EXPECT_FALSE(script->shown[0].text.isEmpty());
    std::cout << "Windows' refusal: " << script->shown[0].text.toStdString() << "\n";
    EXPECT_TRUE(CredDeleteW(widen_utf8("Norvane:Norvane:\\\\fs01.invalid\\share|tech").c_str(),
                            CRED_TYPE_GENERIC, 0));
}

// The window's sweep asks the ICMP echo service once per address and waits for every answer:
// 127.0.0.1-3 are all listed, scan after scan; an address routed to nowhere (198.51.100.0/24
// goes out on loopback in the test namespace) never is. Then the reports are written.
TEST_F(WindowsWindow, DiscoveryListsExactlyTheLoopbackHostsEveryTimeAndExportsCsvAndPdf) {
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).use_mdns_arp_chk()->setChecked(false);
    for (int run = 1; run <= 20; ++run) {
        parts(window).discovery_target()->setText("127.0.0.1-3");
        button("Start Scan")->click();
        ASSERT_TRUE(
            wait_until([&] { return pane_text().count("Discovery complete. ") == run; }, 60000))
            << pane_text().toStdString();
        ASSERT_EQ(parts(window).discovery_listbox()->count(), 3) << "run " << run;
        ASSERT_EQ(parts(window).discovered().size(), 3u) << "run " << run;
    }
    EXPECT_EQ(pane_text().count("Discovery complete. 3 hosts found."), 20);
    // The reports of the last scan, as it found the hosts.
    const QString base = QString::fromStdString(path_utf8(work_dir.path()));
    script->texts = {base + "/hosts", base + "/hosts"};
    button("Export CSV")->click();
    button("Export PDF")->click();

    parts(window).discovery_target()->setText("198.51.100.6-8");
    button("Start Scan")->click();
    ASSERT_TRUE(wait_for_text("Discovery complete. 0 hosts found.", 60000))
        << pane_text().toStdString();
    EXPECT_EQ(parts(window).discovery_listbox()->count(), 0);
    EXPECT_TRUE(parts(window).discovered().empty());

    EXPECT_THAT(read_file(work_dir / "hosts.csv"), HasSubstr("127.0.0.3"));
    EXPECT_THAT(read_file(work_dir / "hosts.pdf"), StartsWith("%PDF-"));
}

// scripts/test-windows.sh runs snmpd on 127.0.0.1's SNMP port (community "wincomm").
TEST_F(WindowsWindow, DiscoveryPollsARealSnmpAgentAndShowsItsSystemGroup) {
    ASSERT_NE(std::getenv("NORVANE_TEST_SNMPD_PORT"), nullptr)
        << "no snmpd: run through scripts/test-windows.sh";
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).use_mdns_arp_chk()->setChecked(false);
    parts(window).snmp_auto_chk()->setChecked(true);
    parts(window).snmp_community()->setText("wincomm");
    parts(window).snmp_version()->setCurrentText("2c");
    parts(window).discovery_target()->setText("127.0.0.1");
    button("Start Scan")->click();
    ASSERT_TRUE(wait_for_text("Discovery complete. 1 hosts found.", 60000))
        << pane_text().toStdString();
    window->on_discovery_double_click(0);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_THAT(script->shown[0].text.toStdString(),
                testing::AllOf(HasSubstr("sysName: wine-agent\n"),
                               HasSubstr("sysDescr: Agent for the Windows tests\n"),
                               testing::ContainsRegex("sysUpTime: \\d+")));
}

// Run Now with "Email on complete" mails its report over STARTTLS through Schannel to the SMTP
// server scripts/test-windows.sh starts on 127.0.0.1:587.
TEST_F(WindowsWindow, RunNowMailsItsReportOverStartTls) {
    const std::string server = test_variable("NORVANE_TEST_MAIL_TRUSTED");
    ASSERT_FALSE(server.empty()) << "no SMTP server: run through scripts/test-windows.sh";
    trust_test_ca(test_variable("NORVANE_TEST_MAIL_CA"));
    const auto before = mail_sessions(server).size();
    std::filesystem::create_directory(work_dir.path() / "reports");
    parts(window).probe_ports_chk()->setChecked(false);
    parts(window).use_mdns_arp_chk()->setChecked(false);
    parts(window).discovery_target()->setText("127.0.0.1");
    button("configure_smtp_button")->click();
    auto* dialog = window->findChild<QDialog*>("smtp_dialog");
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::pair<const char*, const char*>> fields = {
        {"smtp_host", "localhost"},
        {"smtp_port", "587"},
        {"smtp_user", "reporter"},
        {"smtp_from", "reports@example.org"},
        {"smtp_to", "noc@example.org"}};
    for (const auto& [name, text] : fields) dialog->findChild<QLineEdit*>(name)->setText(text);
    button("smtp_save")->click();
    parts(window).sched_email_chk()->setChecked(true);
    button("run_now_button")->click();
    ASSERT_TRUE(wait_for_text("Email sent to ['noc@example.org']", 60000))
        << pane_text().toStdString();
    ASSERT_TRUE(workers_done());
    EXPECT_EQ(mail_sessions(server).size(), before + 1);
}

// A host's menu on Windows: Remote Desktop is Windows' own client, started with the host; SSH
// is an ssh:// link for the user's handler.
TEST_F(WindowsWindow, AHostsRemoteDesktopIsMstscWithTheHost) {
    HostRecord host;
    host.ip = "127.0.0.9";
    parts(window).discovery_panel()->show_results({host});
    auto menu = parts(window).discovery_panel()->make_host_menu(host);
    for (QAction* action : menu->actions())
        if (action->text() == "Remote Desktop" || action->text() == "SSH") action->trigger();
    EXPECT_EQ(started_programs, std::vector<std::string>{"mstsc /v:127.0.0.9"});
    EXPECT_EQ(opened_urls, std::vector<QString>{"ssh://127.0.0.9"});
    EXPECT_THAT(pane_text().toStdString(), testing::HasSubstr(">>> mstsc /v:127.0.0.9"));
}

TEST_F(WindowsWindow, ExitAskedAndAnsweredYesEndsWithStatusZero) {
    script->yes_no = {true};
    button("Exit")->click();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Exit");
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
}

// A logoff or shutdown reaches the window as WM_ENDSESSION, not as a close request: the
// shutdown sequence runs all the same, while Windows waits for it.
TEST_F(WindowsWindow, ALogoffRunsTheShutdownSequence) {
    route_termination_signals_to(window);
    const HWND session_window = session_end_window_of(GetCurrentProcessId());
    ASSERT_NE(session_window, nullptr);
    // Windows sends from outside; the window's thread must stay free to run the shutdown.
    std::atomic<bool> allowed{false};
    std::thread windows([&] {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(session_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                            5000, &answer);
        allowed = answer == TRUE;
        SendMessageTimeoutW(session_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK,
                            15000, &answer);
    });
    const bool ended = wait_until([&] { return !exit_statuses.empty(); }, 10000);
    // The program would have ended inside its shutdown; here the watch, gone with the window
    // or dropped now, lets Windows go on.
    if (window) delete window->findChild<QObject*>("session_end_route");
    windows.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(allowed);
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
}
