#include "console/terminate_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/diagnostic_log.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

const std::string HELPER = NORVANE_PROC_HELPER;

std::shared_ptr<ChildProcess> started(const std::vector<std::string>& argv) {
    auto p = start_program(argv).value();
    std::string line;
    EXPECT_TRUE(p->read_line(line));  // "ready": signal handling is set up
    return p;
}

// How long the ladder chose to wait for `p` before it was done: its own waits, slept for real,
// added up (the time the machine took besides does not count).
std::chrono::milliseconds waited_to_stop(const std::shared_ptr<ChildProcess>& p) {
    std::chrono::milliseconds waited{0};
    TerminationHooks hooks;
    hooks.sleep = [&](std::chrono::milliseconds d) {
        waited += d;
        std::this_thread::sleep_for(d);
    };
    terminate_process(p, hooks);
    return waited;
}

}  // namespace

TEST(TerminationLadder, ProcessThatHonoursSigtermStopsBeforeTheKill) {
    auto p = started({HELPER, "sleep", "30"});
    EXPECT_LT(waited_to_stop(p), 200ms);
    EXPECT_TRUE(p->has_exited());
}

TEST(TerminationLadder, ProcessThatIgnoresSigtermIsKilledAfterAFifthOfASecond) {
    auto p = started({HELPER, "ignore-term", "30"});
    EXPECT_EQ(waited_to_stop(p), 200ms);
    p->wait();
    EXPECT_TRUE(p->has_exited());
}

TEST(TerminationLadder, AbsentHandleIsANoOp) {
    // No process (a command that never started): on either system the ladder neither waits nor
    // runs anything (no taskkill naming some other process).
    for (const platform::Os os : {platform::Os::Windows, platform::Os::Posix}) {
        int sleeps = 0, runs = 0;
        TerminationHooks hooks;
        hooks.os = os;
        hooks.sleep = [&sleeps](std::chrono::milliseconds) { ++sleeps; };
        hooks.run_and_wait = [&runs](const std::vector<std::string>&) { ++runs; };
        terminate_process(nullptr, hooks);
        EXPECT_EQ(sleeps, 0);
        EXPECT_EQ(runs, 0);
    }
}

// The Windows ladder, driven through a stand-in process whose reactions are scripted.
class FakeWindowsChild : public ChildProcess {
  public:
    enum class ExitsAfter { Break, Terminate, Kill, Never };
    explicit FakeWindowsChild(ExitsAfter exits, bool break_fails = false,
                              bool terminate_fails = false)
        : exits_(exits), break_fails_(break_fails), terminate_fails_(terminate_fails) {}

    long long pid() const override { return 4242; }
    bool has_exited() override { return exited_; }
    void wait() override {}
    std::size_t read_output(char*, std::size_t) override { return 0; }
    bool send_console_break() override {
        calls.push_back("break");
        if (break_fails_) return false;  // no console shared with the child
        exited_ = exited_ || exits_ == ExitsAfter::Break;
        return true;
    }
    void terminate() override {
        calls.push_back("terminate");
        if (terminate_fails_) throw std::runtime_error("access denied");
        exited_ = exited_ || exits_ == ExitsAfter::Terminate;
    }
    void kill() override {
        calls.push_back("kill");
        exited_ = exited_ || exits_ == ExitsAfter::Kill;
    }
    bool group_alive() override { return !exited_; }

    std::vector<std::string> calls;

  private:
    ExitsAfter exits_;
    bool break_fails_, terminate_fails_;
    bool exited_ = false;
};

struct WindowsLadder {
    std::vector<std::string> events;
    TerminationHooks hooks{platform::Os::Windows,
                           [this](std::chrono::milliseconds d) {
                               events.push_back("sleep " + std::to_string(d.count()));
                           },
                           [this](const std::vector<std::string>& argv) {
                               std::string line;
                               for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
                               events.push_back(line);
                           }};
};

TEST(WindowsTerminationLadder, EachRungRunsOnlyWhileTheChildLives) {
    using E = FakeWindowsChild::ExitsAfter;
    struct Case {
        E exits;
        std::vector<std::string> calls, events;
    };
    for (const auto& c : std::vector<Case>{
             {E::Break, {"break"}, {"sleep 300"}},
             {E::Terminate, {"break", "terminate"}, {"sleep 300", "sleep 200"}},
             {E::Kill, {"break", "terminate", "kill"}, {"sleep 300", "sleep 200"}},
             {E::Never,
              {"break", "terminate", "kill"},
              {"sleep 300", "sleep 200", "taskkill /F /T /PID 4242"}},
         }) {
        auto child = std::make_shared<FakeWindowsChild>(c.exits);
        WindowsLadder ladder;
        terminate_process(child, ladder.hooks);
        EXPECT_EQ(child->calls, c.calls);
        EXPECT_EQ(ladder.events, c.events);
    }
}

TEST(WindowsTerminationLadder, FailedBreakFallsBackToTerminateAndKill) {
    auto child = std::make_shared<FakeWindowsChild>(FakeWindowsChild::ExitsAfter::Kill, true);
    WindowsLadder ladder;
    terminate_process(child, ladder.hooks);
    EXPECT_THAT(child->calls, ElementsAre("break", "terminate", "kill"));
    EXPECT_THAT(ladder.events, ElementsAre("sleep 200"));
}

TEST(WindowsTerminationLadder, FailedFallbackIsLoggedAndSwallowed) {
    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    auto child =
        std::make_shared<FakeWindowsChild>(FakeWindowsChild::ExitsAfter::Never, true, true);
    WindowsLadder ladder;
    terminate_process(child, ladder.hooks);
    diag_log().close();
    EXPECT_THAT(read_file(dir / "norvane.log"),
                testing::HasSubstr("ERROR terminate_process fallback failed"));
}
