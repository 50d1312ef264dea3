// `norvane-cli agent serve` facing hostile peers and a standard error nobody reads. The agent
// listens on 127.0.0.1 only; every peer is this test.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agent/agent_server.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// A port no one listens on now.
int free_port() {
    LoopbackListener probe;
    return probe.port();
}

// `norvane-cli agent serve` on 127.0.0.1:`port` with its standard error on `err_fd`, run
// through `sh -c "{shell_prefix} exec ..."`.
class ServedAgent {
  public:
    ServedAgent(const TempDir& dir, int port, int err_fd, const std::string& shell_prefix = "",
                const std::string& allow = "127.0.0.0/8")
        : port_(port) {
        const std::string script = shell_prefix + " exec \"$0\" \"$@\"";
        const std::string log = (dir / "agent.log").string();
        const std::string port_text = std::to_string(port);
        std::vector<std::string> args{"/bin/sh", "-c",       script,      NORVANE_CLI, "agent",
                                      "serve",   "--listen", "127.0.0.1", "--port",    port_text,
                                      "--allow", allow,      "--log",     log};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err_fd, 2);
            execv("/bin/sh", argv.data());
            _exit(127);
        }
    }
    ~ServedAgent() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // True once the agent accepts connections (within 5 s).
    bool ready() const {
        for (int i = 0; i < 100; ++i) {
            TcpConnection conn;
            const auto r = tcp_connect("127.0.0.1", port_, 1s, &conn);
            if (r && *r == ConnectOutcome::Open) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Ctrl-C, then its exit status once it ended; -1 when it did not end within `limit`.
    int interrupt(std::chrono::milliseconds limit = 8000ms) {
        kill(pid_, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // Processor time the agent used so far (user and system).
    std::chrono::milliseconds cpu_used() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        const long ticks = std::stol(f.at(11)) + std::stol(f.at(12));  // utime, stime
        return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
    }

  private:
    int port_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

}  // namespace

// With few descriptors and many silent peers the agent caps its handlers below what it has,
// closes the rest at once, never spins, and serves again as the silent peers leave.
TEST(CliAgent, ManySilentPeersWithFewDescriptorsNeitherSpinNorStarveTheAgentForGood) {
    TempDir dir;
    const int port = free_port();
    const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ServedAgent agent(dir, port, err, "ulimit -n 64 &&");
    ::close(err);
    ASSERT_TRUE(agent.ready());

    // A burst can outrun the agent: the system then drops an attempt and the client repeats it
    // a second or more later. So attempts go on for a while; an agent that stopped taking
    // connections never gets to 400.
    std::vector<TcpConnection> silent;
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    for (int attempt = 0;
         attempt < 1000 && silent.size() < 400 && std::chrono::steady_clock::now() < give_up;
         ++attempt) {
        TcpConnection conn;
        const auto connected = tcp_connect("127.0.0.1", port, 2s, &conn);
        if (connected && *connected == ConnectOutcome::Open) silent.push_back(std::move(conn));
    }
    EXPECT_EQ(silent.size(), 400u) << "the agent stopped taking connections";
    std::this_thread::sleep_for(300ms);
    const auto before = agent.cpu_used();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(agent.cpu_used() - before, 200ms) << "the agent spun";

    silent.clear();
    std::optional<nlohmann::ordered_json> reply;
    for (int i = 0; i < 30 && !reply; ++i) {
        reply = query_agent("127.0.0.1", port, "PING", 1s);
        if (!reply) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(reply) << "not served again once the silent peers left";
    EXPECT_EQ((*reply)["status"], "OK");
    EXPECT_EQ(agent.interrupt(), 0);
    EXPECT_THAT(read_file(dir / "agent.log"),
                testing::ContainsRegex("agent closed connections unserved: [0-9]+ beyond "
                                       "[0-9]+ at once"));
}

// A standard error that fills up and is never read holds up neither the replies nor the stop.
TEST(CliAgent, AStandardErrorNobodyReadsHoldsUpNeitherRepliesNorTheStop) {
    TempDir dir;
    const int port = free_port();
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);  // full after about 250 served lines
    ServedAgent agent(dir, port, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(agent.ready());
    int answered = 0;
    for (int i = 0; i < 600; ++i)
        if (query_agent("127.0.0.1", port, "PING", 2s)) ++answered;
    EXPECT_EQ(answered, 600);
    EXPECT_EQ(agent.interrupt(), 0);

    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    std::string err(65536, '\0');
    const ssize_t n = read(pipe_fds[0], err.data(), err.size());
    ::close(pipe_fds[0]);
    err.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_THAT(err, testing::StartsWith("Agent listening on 127.0.0.1:" + std::to_string(port)));
}

// A reader that goes away (`2>&1 | head -c 10`) must not end the agent at its next line, and a
// peer's command cannot forge a line or send terminal escapes through it.
TEST(CliAgent, ServedLinesAreQuotedAndAClosedStandardErrorDoesNotEndTheAgent) {
    TempDir dir;
    {
        const int port = free_port();
        const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ServedAgent agent(dir, port, err, "", "0.0.0.0/0");
        ::close(err);
        ASSERT_TRUE(agent.ready());
        TcpConnection conn;
        ASSERT_EQ(tcp_connect("127.0.0.1", port, 2s, &conn).value(), ConnectOutcome::Open);
        ASSERT_TRUE(send_all(conn, R"({"cmd":"\u001b]0;x\u0007\nFORGED 10.9.9.9 SYSINFO"})", 2s));
        EXPECT_THAT(receive_once(conn, 16384, 3s).value(), HasSubstr("Unknown command"));
        EXPECT_EQ(agent.interrupt(), 0);
        const std::string err_text = read_file(dir / "stderr.txt");
        EXPECT_EQ(err_text,
                  "norvane-cli: warning: --allow 0.0.0.0/0 lets every IPv4 peer that reaches "
                  "this port query the agent\n"
                  "Agent listening on 127.0.0.1:" +
                      std::to_string(port) +
                      "; answering 0.0.0.0/0; Ctrl-C stops it.\n"
                      "127.0.0.1 '\\x1b]0;X\\x07\\nFORGED 10.9.9.9 SYSINFO'\n"
                      "Agent stopped.\n");
    }
    const int port = free_port();
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);  // the reader is gone before the agent writes anything
    ServedAgent agent(dir, port, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(agent.ready());
    EXPECT_TRUE(query_agent("127.0.0.1", port, "PING", 2s));
    EXPECT_TRUE(query_agent("127.0.0.1", port, "SYSINFO", 2s)) << "the first line ended it";
    EXPECT_EQ(agent.interrupt(), 0);
}
