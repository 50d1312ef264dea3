// norvane-cli.exe as a technician on Windows runs it.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "common/text.h"
#include "console/child_process.h"
#include "support/temp_dir.h"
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
