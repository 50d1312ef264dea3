// norvane-cli.exe as a technician on Windows runs it.
#include <windows.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/text.h"
#include "console/child_process.h"
#include "support/temp_dir.h"
#include "windows/session_window.h"
#include "windows/wine_paths.h"

TEST(WindowsCli, ShowsItsVersionAndExpandsARange) {
    const std::string cli = windows_path(NORVANE_CLI);
    const auto version = run_capture({cli, "--version"});
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(version->status, 0);
    EXPECT_THAT(version->output, testing::StartsWith("norvane-cli "));
    const auto expanded = run_capture({cli, "expand", "192.168.1.10-12"});
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(expanded->status, 0);
    EXPECT_EQ(expanded->output, "192.168.1.10\r\n192.168.1.11\r\n192.168.1.12\r\n");
    const auto refused = run_capture({cli, "expand", "10.0.0.0/8"});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 2);
}

// The diagnostic log goes to %LOCALAPPDATA%\Norvane, not into the folder the command runs in;
// a report path that cannot be created is refused before the sweep.
TEST(WindowsCli, KeepsItsLogInTheLocalAppDataFolder) {
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const std::string cli = windows_path(NORVANE_CLI);
    const auto refused = run_capture({cli, "scan", "127.0.0.1", "--no-prescan", "--no-ports",
                                      "--csv", "C:\\no-such-folder\\hosts.csv"});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 2);
    EXPECT_EQ(refused->output, "");  // nothing was scanned
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::path(local) / "Norvane" / "norvane.log"));
}

// The fast engine sweeps through the system's ICMP echo service: no ping program, no privilege.
TEST(WindowsCli, TheFastEngineSweepsThroughTheEchoService) {
    const std::string cli = windows_path(NORVANE_CLI);
    const auto scan =
        run_capture({cli, "scan", "127.0.0.1-3", "--no-prescan", "--no-ports", "--json", "-"});
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->status, 0);
    EXPECT_THAT(scan->output, testing::HasSubstr("\"engine\": \"fast (ICMP echo service)\""));
    for (const char* ip : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        EXPECT_THAT(scan->output, testing::HasSubstr(std::string("{\"ip\": \"") + ip +
                                                     "\", \"evidence\": [\"icmp\"], \"rtt_ms\": "))
            << ip;
}

// The CSV on standard output keeps its CR LF line ends (text mode would double the CR).
TEST(WindowsCli, TheCsvOnStandardOutputEndsItsRowsInCrLf) {
    const auto csv = run_capture({windows_path(NORVANE_CLI), "scan", "127.0.0.1", "--no-prescan",
                                  "--no-ports", "-q", "--csv", "-"});
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_EQ(csv->status, 0);
    EXPECT_THAT(csv->output, testing::StartsWith("timestamp_iso,ip,alive,ports,"));
    EXPECT_THAT(csv->output, testing::HasSubstr(",127.0.0.1,True,,,,,,\r\n"));
    EXPECT_EQ(csv->output.find("\r\r"), std::string::npos);
}

// Arguments arrive as typed, also letters outside the ANSI code page.
TEST(WindowsCli, AReportPathOutsideTheAnsiCodePageIsWrittenUnderExactlyThatName) {
    TempDir dir;
    const std::string path = path_utf8(dir.path()) + "\\\u0414\u043e\u043c \U0001F6DC.csv";
    const auto scan = run_capture({windows_path(NORVANE_CLI), "scan", "127.0.0.1", "--no-prescan",
                                   "--no-ports", "-q", "--csv", path});
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->status, 0) << scan->output;
    EXPECT_TRUE(std::filesystem::is_regular_file(utf8_path(path)));
}

// A logoff reaches norvane-cli as Windows sends it to a program that has loaded user32: as
// WM_QUERYENDSESSION and WM_ENDSESSION to its top-level windows (no CTRL_LOGOFF_EVENT). A
// serving agent stops and the program ends while Windows waits.
TEST(WindowsCli, ALogoffEndsTheAgentItServes) {
    auto cli = start_program({windows_path(NORVANE_CLI), "agent", "serve", "--listen", "127.0.0.1",
                              "--port", "50077"})
                   .value();
    HWND window = nullptr;
    for (int i = 0; i < 200 && !(window = session_end_window_of(static_cast<DWORD>(cli->pid())));
         ++i)
        Sleep(50);
    ASSERT_NE(window, nullptr) << "norvane-cli shows no window for the session's end";
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                    5000, &answer));
    EXPECT_EQ(answer, TRUE);  // never holds a logoff up
    const auto sent = std::chrono::steady_clock::now();
    // Returns once norvane-cli has ended (or after its grace of 4 s).
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer);
    std::string line;
    while (cli->read_line(line)) {
    }
    cli->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_TRUE(cli->has_exited());
}
