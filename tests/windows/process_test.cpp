// Child processes on Windows: CreateProcess with the quoted command line, merged output read as
// lines, and the termination ladder as far as Wine goes (it delivers no console break, so the
// ladder goes on to TerminateProcess).
#include <windows.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "app/diagnostic_log.h"
#include "common/text.h"
#include "console/child_process.h"
#include "console/command_runner.h"
#include "console/terminate_process.h"
#include "support/temp_dir.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::string own_program() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return narrow_utf16(path);
}

std::vector<std::string> lines_of(ChildProcess& p) {
    std::vector<std::string> lines;
    for (std::string line; p.read_line(line);) lines.push_back(line);
    return lines;
}

TEST(WindowsProcess, ArgumentsArriveIntactAndOutputComesBackLineByLine) {
    const std::vector<std::string> args{"plain",         "two words", "\"quoted\"",
                                        "back\\slash\\", "a&b|c<d>",  ""};
    std::vector<std::string> argv{own_program(), "--helper", "lines"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = start_program(argv).value();
    EXPECT_EQ(lines_of(*child), args);
    child->wait();
    EXPECT_TRUE(child->has_exited());
}

TEST(WindowsProcess, TheCommandInterpreterRunsACommandLineAndTheRunnerLogsItsLines) {
    std::vector<std::string> logged;
    std::mutex lock;
    std::atomic<bool> running{true};
    ActiveProcess active;
    RunnerContext ctx{[&](const std::string& line) {
                          std::lock_guard guard(lock);
                          logged.push_back(line);
                      },
                      running, active};
    ctx.os = platform::Os::Windows;
    execute_command("echo one& echo two", "", ctx);
    EXPECT_THAT(logged, ElementsAre(">>> echo one& echo two", "one", "two"));
    EXPECT_EQ(active.get(), nullptr);
}

TEST(WindowsProcess, AProgramThatCannotStartSaysWhy) {
    const auto started = start_program({"C:\\no\\such\\program.exe"});
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), HasSubstr("cannot start 'C:\\no\\such\\program.exe': "));
    EXPECT_NE(started.error_code(), 0);
}

TEST(WindowsProcess, TheLadderEndsAProgramThatIgnoresTheConsoleBreak) {
    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    auto child = start_program({own_program(), "--helper", "wait"}).value();
    std::string line;
    ASSERT_TRUE(child->read_line(line));
    ASSERT_EQ(line, "ready");
    const auto start = std::chrono::steady_clock::now();
    TerminationHooks windows;
    windows.os = platform::Os::Windows;
    terminate_process(child, windows);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(child->has_exited());
    EXPECT_LT(seconds, 5.0);
    diag_log().close();
    // The child has no console to break (nor has Wine): the ladder says so and forces the end;
    // the fall-back worked, so it does not report a failure of its own.
    const std::string log = read_text(dir / "norvane.log");
    EXPECT_THAT(log, HasSubstr("ERROR terminate_process ladder failed; forcing termination\n"
                               "  Type: NorvaneError\n  Message: console break failed: "));
    EXPECT_THAT(log, testing::Not(HasSubstr("fallback failed")));
}

}  // namespace
