// Child processes on Windows: CreateProcess with the quoted command line, merged output read as
// lines, and the termination ladder as far as Wine goes (it delivers no console break, so the
// ladder goes on to TerminateProcess).
#include <windows.h>

#include <tlhelp32.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <future>
#include <mutex>

#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "common/text.h"
#include "console/child_process.h"
#include "console/command_runner.h"
#include "console/terminate_process.h"
#include "support/temp_dir.h"
#include "windows/test_console.h"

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

TEST(WindowsProcess, TheLadderEndsAProgramNoConsoleBreakReaches) {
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
    // The child has a console of its own, which no break reaches: the ladder goes straight on
    // to end its job. That is the expected path, so no ERROR record.
    EXPECT_THAT(read_text(dir / "norvane.log"), testing::Not(HasSubstr("ERROR")));
}

}  // namespace

// Programs planted in the working folder under the names of system programs are never started:
// those come from the system folder.
TEST(WindowsProcess, SystemProgramsComeFromTheSystemFolderNotTheWorkingFolder) {
    TempDir dir;
    for (const char* name : {"arp.exe", "ping.exe", "cmd.exe"})
        std::filesystem::copy_file(utf8_path(own_program()), dir.path() / name);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto arp = run_capture({"arp", "-a"});
    const auto ping = run_and_wait({"ping", "-n", "1", "-w", "400", "127.0.0.1"});
    const auto shell = start_shell_command("echo hello");
    std::string line;
    const bool said = shell && (*shell)->read_line(line);
    if (shell) (*shell)->wait();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "planted-ran.txt"));
    EXPECT_TRUE(ping) << ping.error();
    EXPECT_TRUE(said);
    EXPECT_EQ(line, "hello");
    (void)arp;  // Wine's arp may be missing; what matters is that the planted one never ran
}

namespace {

int running_copies_of(const wchar_t* exe) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, exe) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

}  // namespace

// STOP ends the command and every program it started (the child of cmd /c), nothing streams
// afterwards, and the expected path leaves no ERROR record.
TEST(WindowsProcess, StopEndsTheCommandAndEveryProgramItStarted) {
    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    auto child = start_shell_command("ping -n 30 127.0.0.1 & ping -n 30 127.0.0.1").value();
    // Wine's ping writes its lines when it ends: wait for the program itself instead.
    for (int i = 0; i < 100 && running_copies_of(L"ping.exe") == 0; ++i) Sleep(50);
    ASSERT_EQ(running_copies_of(L"ping.exe"), 1);
    TerminationHooks windows;
    windows.os = platform::Os::Windows;
    terminate_process(child, windows);
    // The pipe ends at once: nothing is left that could write to it.
    auto rest = std::async(std::launch::async, [child] {
        for (std::string more; child->read_line(more);) {
        }
    });
    EXPECT_EQ(rest.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(child->has_exited());
    EXPECT_FALSE(child->group_alive());
    EXPECT_EQ(running_copies_of(L"ping.exe"), 0);
    diag_log().close();
    EXPECT_THAT(read_file(dir / "norvane.log"), testing::Not(HasSubstr("ERROR")));
}

// Console programs write to a pipe in the console's (OEM) code page, not the ANSI one.
TEST(WindowsProcess, OutputIsReadInTheConsoleCodePage) {
    ASSERT_TRUE(GetOEMCP() == 437 || GetOEMCP() == 850) << GetOEMCP();
    auto child = start_program({own_program(), "--helper", "oem"}).value();
    EXPECT_THAT(lines_of(*child), ElementsAre("M\u00e4rz"));
    child->wait();
}

namespace {

int running_copies_of_this_program() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* name = std::wcsrchr(path, L'\\');
    return running_copies_of(name ? name + 1 : path);
}

}  // namespace

// norvane-cli's children share its console: they write in the code page the console has now,
// which is the one their output is read in; no console of their own is made for them.
TEST(WindowsProcess, ChildrenShareTheConsoleAndItsCodePageAfterAChcp) {
    if (!in_a_console_of_its_own()) return;
    ASSERT_TRUE(SetConsoleOutputCP(1252)) << windows_error_text(GetLastError());
    auto child = start_program({own_program(), "--helper", "cp"}).value();
    EXPECT_THAT(lines_of(*child), ElementsAre("M\u00e4rz"));
    child->wait();
    const auto captured = run_capture({own_program(), "--helper", "cp"});
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ(decode_system_text(captured->output), "M\u00e4rz\r\n");
}

// A helper's job ends what it left running once the helper itself has ended.
TEST(WindowsProcess, AHelperLeavesNoProgramRunning) {
    const int before = running_copies_of_this_program();
    const auto ran = run_and_wait({own_program(), "--helper", "leave"});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(*ran, 0);
    int after = -1;
    for (int i = 0; i < 40 && (after = running_copies_of_this_program()) != before; ++i) Sleep(50);
    EXPECT_EQ(after, before);
}
