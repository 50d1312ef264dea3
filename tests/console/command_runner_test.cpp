#include "console/command_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "common/diagnostic_log.h"
#include "console/command_plan.h"
#include "console/terminate_process.h"
#include "support/line_collector.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const std::string HELPER = NORVANE_PROC_HELPER;

struct Runner {
    LineCollector log;
    std::atomic<bool> running{true};
    ActiveProcess active;
    RunnerContext ctx{[this](const std::string& l) { log(l); }, running, active};

    void run(const std::string& command, const std::string& target) {
        execute_command(command, target, ctx);
    }
};

// A zombie waiting for its (possibly absent) reaper no longer runs.
bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] != 'Z';
}

}  // namespace

TEST(CommandRunner, StreamsLinesInOrderWithTrailingWhiteSpaceRemoved) {
    Runner r;
    r.run(HELPER + " whitespace", "");
    EXPECT_THAT(r.log.lines(),
                ElementsAre(">>> " + HELPER + " whitespace", "first", "", "", "  leading kept",
                            "trailing dropped", "windows", "old mac", "last unterminated",
                            "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"));
    EXPECT_EQ(r.active.get(), nullptr);
}

TEST(CommandRunner, TargetIsExactlyOneArgumentAndNeverReachesAShell) {
    TempDir dir;
    const std::string marker = (dir / "pwned").string();
    const std::string target = "a b; touch " + marker + " && $(touch " + marker + ") `touch " +
                               marker + "` 'single' \"double\" | > < & * ?";
    Runner r;
    r.run(HELPER + " args --fixed", target);
    EXPECT_THAT(r.log.lines(), ElementsAre(">>> " + HELPER + " args --fixed " + target, "[--fixed]",
                                           "[" + target + "]"));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CommandRunner, TargetThatLooksLikeAnOptionIsRefused) {
    Runner r;
    r.run(HELPER + " args", "--flood");
    EXPECT_THAT(r.log.lines(),
                ElementsAre(">>> " + HELPER + " args --flood",
                            "Command error: invalid target '--flood': a host name or address "
                            "cannot begin with '-'"));
}

TEST(CommandRunner, ProgramThatCannotStartIsReportedInBothLogs) {
    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    Runner r;
    r.run("no-such-program-xyz --now", "example.host");
    diag_log().close();
    EXPECT_THAT(r.log.lines(),
                ElementsAre(">>> no-such-program-xyz --now example.host",
                            "Command error: cannot start 'no-such-program-xyz': No such file or "
                            "directory"));
    EXPECT_THAT(read_file(dir / "norvane.log"), HasSubstr("ERROR execute_command failed"));
    EXPECT_EQ(r.active.get(), nullptr);
}

TEST(CommandRunner, WithoutATargetTheInterpreterRunsTheLineAndReportsMissingPrograms) {
    Runner r;
    r.run(HELPER + " lines 2 && no-such-program-xyz", "");
    const auto lines = r.log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "line 0");
    EXPECT_EQ(lines[2], "line 1");
    EXPECT_THAT(lines[3], HasSubstr("no-such-program-xyz: not found"));
}

TEST(CommandRunner, RealPingOfLoopbackWithAndWithoutTarget) {
    Runner r;
    r.run("ping -n 20", "");  // no target: through the shell, so ping explains its usage
    EXPECT_EQ(r.log.lines().front(), ">>> ping -c 20");
    EXPECT_TRUE(r.log.contains("usage")) << testing::PrintToString(r.log.lines());

    Runner two;
    two.run("ping -c 2 -i 0.2", "127.0.0.1");
    EXPECT_EQ(two.log.lines().front(), ">>> ping -c 2 -i 0.2 127.0.0.1");
    EXPECT_TRUE(two.log.contains("2 packets transmitted, 2 received"));
}

TEST(CommandRunner, StopsWritingOnceTheApplicationStopsRunning) {
    Runner r;
    std::thread runner([&] { r.run(HELPER + " grandchild 0.3", ""); });
    ASSERT_TRUE(r.log.wait_for("child alive"));
    r.running = false;
    const auto seen = r.log.lines().size();
    terminate_process(r.active.get());
    runner.join();
    EXPECT_LE(r.log.lines().size(), seen + 1);
}

TEST(CommandRunner, StopEndsTheWholeProcessGroupAndTheRunnerQuietly) {
    Runner r;
    std::thread runner([&] { r.run(HELPER + " grandchild 30", ""); });
    // The helper and its child write to the same pipe: "child alive" may come before the
    // helper's "child {pid}" line.
    int child = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (child == 0 && std::chrono::steady_clock::now() < deadline) {
        for (const auto& l : r.log.lines())
            if (l.rfind("child ", 0) == 0 && l != "child alive") child = std::stoi(l.substr(6));
        if (child == 0) std::this_thread::sleep_for(5ms);
    }
    const bool alive = r.log.wait_for("child alive");
    const auto process = r.active.get();
    terminate_process(process);
    runner.join();  // the pipe closed: nobody of the group is left to hold it
    ASSERT_GT(child, 0);
    ASSERT_TRUE(alive);
    ASSERT_NE(process, nullptr);
    // The pipe closes a moment before the dying process turns into a zombie.
    for (int i = 0; i < 100 && process_runs(child); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_runs(child));
    EXPECT_FALSE(r.log.contains("Command error"));
    EXPECT_EQ(r.active.get(), nullptr);
}

TEST(CommandRunner, TwoCommandsAtOnceInterleaveAndTheOlderLeavesTheNewerActive) {
    Runner r;
    std::thread older([&] { r.run(HELPER + " sleep 0.5", ""); });
    ASSERT_TRUE(r.log.wait_for("ready"));
    const auto first = r.active.get();
    std::thread newer([&] { r.run(HELPER + " sleep 30", ""); });
    ASSERT_TRUE(r.log.wait_for(">>> " + HELPER + " sleep 30"));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (r.active.get() == first && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const auto second = r.active.get();
    ASSERT_NE(second, first);
    older.join();  // ends by itself and must not clear the newer one
    EXPECT_EQ(r.active.get(), second);
    terminate_process(second);
    newer.join();
    EXPECT_EQ(r.active.get(), nullptr);
}

struct PlanCase {
    std::string windows, posix;
};

TEST(CommandPlan, PanelCommandsMapToTheirPosixTools) {
    for (const auto& [windows, posix] : std::vector<PlanCase>{
             {"route print", "ip route show"},
             {"netsh interface show interface", "ip -brief link show"},
             {"nbtstat -n", "nmblookup -A 127.0.0.1"},
             {"ping -n 20", "ping -c 20"},
             {"pathping", "mtr --report --no-dns"},
             {"tracert -d", "traceroute -n"},
         }) {
        EXPECT_THAT(plan_command(windows, platform::Os::Posix).steps, ElementsAre(posix));
        EXPECT_THAT(plan_command(windows, platform::Os::Windows).steps, ElementsAre(windows));
    }
    // mtr is silent for its ten rounds: the plan says so first; Windows' pathping reports itself.
    EXPECT_EQ(plan_command("pathping", platform::Os::Posix).notice,
              "Collecting 10 rounds of statistics (about 10 s)...");
    EXPECT_EQ(plan_command("pathping", platform::Os::Windows).notice, "");
    EXPECT_EQ(plan_command("ping -n 20", platform::Os::Posix).notice, "");
    const std::string repair = "ipconfig /flushdns && netsh winsock reset && ipconfig /renew";
    EXPECT_THAT(plan_command(repair, platform::Os::Posix).unavailable, HasSubstr("not available"));
    EXPECT_EQ(plan_command(repair, platform::Os::Windows).unavailable, "");
}

TEST(CommandPlan, IpConfigShowsAddressesGatewaysAndTheResolversFromWhereTheyAreKept) {
    TempDir dir;
    const std::string conf = (dir / "resolv.conf").string();
    write_file(conf, "# written by hand\nsearch lan\nnameserver 192.0.2.53\n");
    EXPECT_THAT(plan_command("ipconfig /all", platform::Os::Posix, conf).steps,
                ElementsAre("ip address show", "ip route show default", "ip -6 route show default",
                            "cat " + conf));
    EXPECT_THAT(plan_command("ipconfig /all", platform::Os::Windows, conf).steps,
                ElementsAre("ipconfig /all"));

    // Only systemd-resolved's stub is listed: its own status names the real servers, when the
    // tool is there.
    write_file(conf, "nameserver 127.0.0.53\noptions edns0 trust-ad\n");
    std::filesystem::create_directory(dir / "bin");
    write_file(dir / "bin" / "resolvectl", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "bin" / "resolvectl", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (dir / "bin").c_str(), 1);
    const auto stub = plan_command("ipconfig /all", platform::Os::Posix, conf).steps;
    setenv("PATH", "/nonexistent", 1);
    const auto stub_without_tool = plan_command("ipconfig /all", platform::Os::Posix, conf).steps;
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(stub.back(), "resolvectl status");
    EXPECT_EQ(stub_without_tool.back(), "cat " + conf);
    write_file(conf, "nameserver 127.0.0.53\nnameserver 192.0.2.53\n");
    EXPECT_EQ(plan_command("ipconfig /all", platform::Os::Posix, conf).steps.back(), "cat " + conf);
}

TEST(CommandRunner, AToolThatIsNotInstalledIsNamedWithItsPackage) {
    TempDir bin;
    std::filesystem::create_symlink("/bin/sh", bin / "sh");
    const std::string path = std::getenv("PATH");
    setenv("PATH", bin.path().c_str(), 1);
    Runner with_target, without;
    with_target.run("pathping", "127.0.0.1");
    without.run("nbtstat -n", "");
    setenv("PATH", path.c_str(), 1);
    EXPECT_THAT(with_target.log.lines(),
                ElementsAre(">>> mtr --report --no-dns 127.0.0.1",
                            "mtr is not installed: install the package mtr-tiny"));
    EXPECT_THAT(without.log.lines(),
                ElementsAre(">>> nmblookup -A 127.0.0.1",
                            "nmblookup is not installed: install the package samba-common-bin"));
}

TEST(CommandRunner, IpConfigStopsAtTheStepThatWasStopped) {
    LineCollector log;
    std::atomic<bool> running{true};
    ActiveProcess active;
    RunnerContext ctx{[&](const std::string& line) {
                          log(line);
                          // The first output line: the user presses STOP CMD.
                          if (log.lines().size() == 2) terminate_process(active.get());
                      },
                      running, active};
    execute_command("ipconfig /all", "", ctx);
    EXPECT_EQ(log.lines().front(), ">>> ip address show");
    EXPECT_FALSE(log.contains(">>> ip route show default"));
}

// Run by its own test entry, in a network namespace of its own (in_private_network.sh).
TEST(CommandRunnerPrivateNetwork, IpConfigShowsTheGatewaysAndTheResolvers) {
    if (!std::getenv("NORVANE_TEST_PRIVATE_NETWORK"))
        GTEST_SKIP() << "run by the private-network entry";
    for (const char* setup : {
             "ip link add norvane0 type veth peer name norvane1",
             "ip link set norvane1 up",
             "ip link set norvane0 up",
             "ip address add 192.0.2.2/24 dev norvane0",
             "ip route add default via 192.0.2.1",
             "ip -6 address add 2001:db8::2/64 dev norvane0 nodad",
             "ip -6 route add default via 2001:db8::1",
         })
        ASSERT_EQ(run_and_wait({"sh", "-c", setup}).value(), 0) << setup;
    TempDir dir;
    write_file(dir / "resolv.conf", "search lan\nnameserver 192.0.2.53\n");
    Runner r;
    r.ctx.resolv_conf = dir / "resolv.conf";
    r.run("ipconfig /all", "");
    const auto lines = r.log.lines();
    const auto at = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    EXPECT_EQ(at(">>> ip address show"), 0);
    EXPECT_TRUE(r.log.contains("inet 192.0.2.2/24"));
    EXPECT_LT(at(">>> ip address show"), at(">>> ip route show default"));
    EXPECT_EQ(lines[at(">>> ip route show default") + 1], "default via 192.0.2.1 dev norvane0");
    EXPECT_THAT(lines[at(">>> ip -6 route show default") + 1],
                testing::StartsWith("default via 2001:db8::1 dev norvane0"));
    EXPECT_EQ(lines.back(), "nameserver 192.0.2.53");
    EXPECT_EQ(lines[lines.size() - 3], ">>> cat " + (dir / "resolv.conf").string());
}

TEST(CommandPlan, StackRepairRunsNothingHere) {
    Runner r;
    r.run("ipconfig /flushdns && netsh winsock reset && ipconfig /renew", "");
    ASSERT_EQ(r.log.lines().size(), 1u);
    EXPECT_THAT(r.log.lines()[0],
                testing::StartsWith("Stack Repair is not available on this system"));
}

TEST(CommandPlan, TargetsBeginningWithAnOptionMarkAreRefused) {
    EXPECT_EQ(target_problem("192.168.1.1", platform::Os::Posix), "");
    EXPECT_EQ(target_problem("", platform::Os::Posix), "");
    EXPECT_NE(target_problem("-f", platform::Os::Posix), "");
    EXPECT_EQ(target_problem("/t", platform::Os::Posix), "");
    EXPECT_NE(target_problem("/t", platform::Os::Windows), "");
}

TEST(CommandPlan, EveryPosixToolOfThePanelIsInstalled) {
    for (const char* tool : {"ip", "ping", "mtr", "traceroute", "nmblookup"}) {
        EXPECT_EQ(run_and_wait({"sh", "-c", std::string("command -v ") + tool}).value(), 0) << tool;
    }
}
