// norvane-cli mailing its reports to the test's SMTP server on the mail ports of 127.0.0.1,
// inside the private network namespace, with its password in the real gnome-keyring.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <array>

#include "agent/agent_server.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "scheduler/smtp_test_server.h"

using testing::HasSubstr;

namespace {

struct CliRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs norvane-cli in `dir` with `input` on its standard input; `on_line` sees each output line
// as it comes and may interrupt the program with SIGINT, as Ctrl-C would.
CliRun run_cli(const std::vector<std::string>& args, const TempDir& dir, const std::string& input,
               const std::function<bool(const std::string&)>& interrupt_after = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);  // the agent writes its lines to standard error
        close(in[1]);
        close(out[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(NORVANE_CLI)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(NORVANE_CLI, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) perror("write");
    close(in[1]);
    CliRun run;
    std::string pending;
    std::array<char, 4096> buf{};
    bool interrupted = false;
    for (ssize_t n; (n = read(out[0], buf.data(), buf.size())) > 0;) {
        pending.append(buf.data(), static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            run.lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            if (interrupt_after && !interrupted && interrupt_after(run.lines.back())) {
                kill(pid, SIGINT);
                interrupted = true;
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Whether the terminal behind the pseudo-terminal `master` shows what is typed.
bool echoes(int master) {
    termios mode{};
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

class CliMail : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_fallback_store = true;
        set_capabilities(caps);
    }
    void TearDown() override {
        delete_credential("Norvane", "smtp:reporter");
        set_capabilities({});
    }
    static inline SmtpCertificates certs;
    TempDir dir;
};

}  // namespace

TEST_F(CliMail, AStoredPasswordLogsInAndTheReportArrivesAsWritten) {
    SmtpTestServer::Options options;
    options.login = "reporter:cli-S3cret";
    SmtpTestServer server(options, certs);

    const CliRun stored = run_cli({"smtp-password", "--user", "reporter"}, dir, "cli-S3cret\n");
    EXPECT_EQ(stored.status, 0);
    EXPECT_THAT(stored.lines, testing::ElementsAre("SMTP password for reporter stored."));
    EXPECT_EQ(get_credential("Norvane", "smtp:reporter"), "cli-S3cret");

    const CliRun sent = run_cli(
        {"scan", "127.0.0.1", "--no-prescan", "--no-ports", "--csv", "hosts.csv", "--mail-to",
         "noc@example.org", "--mail-from", "reports@example.org", "--smtp-host", "127.0.0.1",
         "--smtp-user", "reporter", "--smtp-ca-file", certs.ca_file()},
        dir, "");
    EXPECT_EQ(sent.status, 0) << testing::PrintToString(sent.lines);
    EXPECT_EQ(sent.lines.back(), "Email sent to ['noc@example.org'] with attachment hosts.csv");
    const auto sessions = server.sessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["login"], "reporter");
    const auto& part = sessions[0]["messages"][0]["message"]["parts"][1];
    EXPECT_EQ(part["filename"], "hosts.csv");
    EXPECT_THAT(read_file(dir / "hosts.csv"), HasSubstr("127.0.0.1"));
    for (const auto& line : sent.lines) EXPECT_THAT(line, testing::Not(HasSubstr("S3cret")));
}

TEST_F(CliMail, EveryRunsTheScheduleUntilCtrlCAndMailsEachReport) {
    SmtpTestServer::Options options;
    options.port = 25;
    options.mode = "plain";
    SmtpTestServer server(options, certs);
    const CliRun run = run_cli(
        {"scan", "127.0.0.1", "--no-prescan", "--no-ports", "--every", "0", "--export", "csv",
         "--keep", "3", "--mail-to", "noc@example.org", "--mail-from", "reports@example.org",
         "--smtp-host", "127.0.0.1", "--smtp-port", "25"},
        dir, "", [](const std::string& line) { return line.rfind("Email sent to ", 0) == 0; });
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.lines);
    ASSERT_GE(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], "Emailer configured: 127.0.0.1:25 (user=)");
    EXPECT_EQ(run.lines[1],
              "Scans every 0 minutes, reports ['reports/discovery_{ts}.csv'] (the newest 3 "
              "kept), mailed to ['noc@example.org'].");
    EXPECT_EQ(run.lines[2], "Scheduled scans started.");
    EXPECT_EQ(run.lines[3], "Scheduled scan triggered.");
    EXPECT_THAT(run.lines[4], testing::StartsWith("Scheduled scan complete: 1 hosts up, saved "
                                                  "['reports/discovery_"));
    // A run still going at Ctrl-C ends after this line, with its own lines.
    EXPECT_THAT(run.lines, testing::Contains("Scheduled scans stopped."));
    EXPECT_FALSE(std::filesystem::is_empty(dir / "reports"));
    EXPECT_LE(std::distance(std::filesystem::directory_iterator(dir / "reports"),
                            std::filesystem::directory_iterator()),
              3);
    EXPECT_GE(server.sessions(1).size(), 1u);
}

TEST_F(CliMail, AgentServeAnswersUntilCtrlCAndNamesEachPeer) {
    std::optional<nlohmann::ordered_json> reply;
    const CliRun run = run_cli(
        {"agent", "serve", "--allow", "127.0.0.0/8"}, dir, "", [&](const std::string& line) {
            if (line.rfind("Agent listening on ", 0) != 0) return false;
            reply = query_agent("127.0.0.1", AGENT_PORT, "SYSINFO", std::chrono::seconds(2));
            return true;
        });
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.lines);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["status"], "OK");
    EXPECT_THAT(run.lines,
                testing::ElementsAre(
                    "Agent listening on 0.0.0.0:50050; answering 127.0.0.0/8; Ctrl-C stops it.",
                    "127.0.0.1 SYSINFO", "Agent stopped."));
}

// Ctrl-C at the password prompt ends the program as before, and the terminal shows what is
// typed again.
TEST_F(CliMail, CtrlCAtThePasswordPromptGivesTheTerminalItsEchoBack) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(NORVANE_CLI, NORVANE_CLI, "smtp-password", "--user", "reporter", nullptr);
        _exit(127);
    }
    ASSERT_TRUE(echoes(master));
    std::string shown;
    std::array<char, 256> buf{};
    for (int i = 0; i < 200 && shown.find("SMTP password for reporter: ") == std::string::npos;
         ++i) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        const ssize_t n = read(master, buf.data(), buf.size());
        if (n <= 0) break;
        shown.append(buf.data(), static_cast<std::size_t>(n));
    }
    ASSERT_THAT(shown, HasSubstr("SMTP password for reporter: "));
    EXPECT_FALSE(echoes(master));  // the prompt hides what is typed
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(echoes(master));
    close(master);
}
