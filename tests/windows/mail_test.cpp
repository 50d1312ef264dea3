// Report mail from norvane-cli.exe through libcurl with Schannel (Windows' TLS and certificate
// store) to real SMTP servers on loopback: scripts/test-windows.sh starts them
// (tests/windows/peers.sh) and names them in NORVANE_TEST_MAIL_* variables.
#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "console/child_process.h"
#include "support/temp_dir.h"
#include "windows/test_mail_peers.h"
#include "windows/wine_paths.h"

using testing::HasSubstr;

namespace {

class WindowsMail : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(test_variable("NORVANE_TEST_MAIL_CA").empty())
            << "no SMTP servers: run through scripts/test-windows.sh";
        trust_test_ca(test_variable("NORVANE_TEST_MAIL_CA"));
    }
    // norvane-cli's scan of 127.0.0.1 mailing its CSV, through the command interpreter so its
    // error output (the mailer's lines) is captured too. No argument holds a space.
    Result<CapturedRun> scan_and_mail(const std::string& mail_options) {
        const std::string command =
            windows_path(NORVANE_CLI) + " scan 127.0.0.1 --no-prescan --no-ports --csv " +
            (dir / "hosts.csv").string() +
            " --mail-to noc@example.org --mail-from reports@example.org " + mail_options + " 2>&1";
        return run_capture({"cmd", "/c", command});
    }
    TempDir dir;
};

}  // namespace

// The session a server recorded since `before` (its sessions then).
static std::string new_session(const std::string& folder,
                               const std::vector<std::filesystem::path>& before) {
    std::string found;
    for (const auto& session : mail_sessions(folder))
        if (std::find(before.begin(), before.end(), session) == before.end())
            found = read_file(session);
    return found;
}

TEST_F(WindowsMail, StartTlsThroughSchannelDeliversTheReport) {
    const std::string server = test_variable("NORVANE_TEST_MAIL_TRUSTED");
    const auto before = mail_sessions(server);
    const auto run = scan_and_mail("--smtp-host localhost --smtp-port 587");
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status, 0) << run->output;
    EXPECT_THAT(run->output,
                HasSubstr("Email sent to ['noc@example.org'] with attachment hosts.csv"));
    const std::string session = new_session(server, before);
    EXPECT_THAT(session, HasSubstr("\"STARTTLS\""));
    EXPECT_THAT(session, HasSubstr("\"tls_at_mail\": true"));
    EXPECT_THAT(session, HasSubstr("\"filename\": \"hosts.csv\""));
}

// Told to trust the site's CA, Schannel refuses a server whose certificate that CA did not sign
// (a self-signed one), before anything is sent.
TEST_F(WindowsMail, AServerOutsideTheTrustedCasIsRefusedBeforeAnythingIsSent) {
    const std::string server = test_variable("NORVANE_TEST_MAIL_UNTRUSTED");
    const auto before = mail_sessions(server);
    const auto run =
        scan_and_mail("--smtp-host localhost --smtp-port 465 --smtp-ssl --smtp-ca-file " +
                      test_variable("NORVANE_TEST_MAIL_CA"));
    ASSERT_TRUE(run) << run.error();
    std::cout << "refused: status " << run->status << ", output: " << run->output << "\n";
    EXPECT_NE(run->status, 0) << run->output;
    EXPECT_THAT(run->output, HasSubstr("Email send failed: "));
    EXPECT_THAT(new_session(server, before), testing::Not(HasSubstr("\"mail_from\"")));
}

// A server that drops the connection once it has read the message: the same words as on Linux.
TEST_F(WindowsMail, AServerThatDropsTheConnectionBeforeAcceptingTheMailIsSaidSo) {
    const auto run = scan_and_mail("--smtp-host 127.0.0.1 --smtp-port 25");
    ASSERT_TRUE(run) << run.error();
    EXPECT_NE(run->status, 0) << run->output;
    EXPECT_THAT(run->output,
                HasSubstr("Email send failed: Failure when receiving data from the peer: the "
                          "server closed the connection without answering"));
}
