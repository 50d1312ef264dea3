// Files in a folder whose name Windows' ANSI code page cannot spell, and a log that a running
// command does not hold open.
#include <windows.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/diagnostic_log.h"
#include "common/output_file.h"
#include "common/text.h"
#include "console/child_process.h"
#include "console/target_history.h"
#include "discovery/discovery_report.h"
#include "monitor/telemetry_recorder.h"
#include "startup/working_folder.h"
#include "support/temp_dir.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::string read_utf8_path(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string own_program() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return narrow_utf16(path);
}

// A start from the Start menu works in the program's folder under Program Files, where users
// may not write, and a task's or shortcut's start in C:\Windows\System32: the program keeps its
// files in %LOCALAPPDATA%\Norvane then (an elevated start could write into System32). A start
// from a shell elsewhere keeps its working folder; a logon start works where --folder says.
TEST(WindowsFiles, StartsFromTheMenuOrASystemFolderKeepTheirFilesInTheUsersOwnFolder) {
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    wchar_t local[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);

    std::filesystem::current_path(utf8_path(own_program()).parent_path());
    const auto from_menu = chosen_working_folder({});
    std::filesystem::current_path(system);
    const auto from_system = chosen_working_folder({});
    std::filesystem::current_path(dir.path());
    const auto from_shell = chosen_working_folder({});
    const auto at_logon = chosen_working_folder({"--autostart", "--folder", "C:\\vault"});
    ASSERT_TRUE(enter_working_folder(path_utf8(dir / "nested" / "files")));
    const std::filesystem::path entered = std::filesystem::current_path();
    std::filesystem::current_path(before);

    ASSERT_TRUE(from_menu && from_system && from_shell && at_logon);
    const std::string mine = path_utf8(std::filesystem::path(local) / L"Norvane");
    EXPECT_EQ(from_menu->folder, mine);
    EXPECT_EQ(from_menu->notice, "");
    EXPECT_EQ(from_system->folder, mine);
    EXPECT_THAT(from_system->notice, HasSubstr("Started in the system folder '"));
    EXPECT_EQ(from_shell->folder, std::nullopt);
    EXPECT_EQ(at_logon->folder, "C:\\vault");
    EXPECT_TRUE(std::filesystem::equivalent(entered, dir / "nested" / "files"));
    // C:\ is there: a logon start whose folder is on it does not wait.
    EXPECT_TRUE(wait_for_folder_volume("C:\\vault", std::chrono::seconds(60)).empty());
    EXPECT_EQ(folder_volume("C:\\vault").wstring(), L"C:\\");
}

TEST(WindowsFiles, ReportsRecordingsHistoryAndTheLogWorkInAFolderNamedOutsideTheCodePage) {
    TempDir dir;
    const std::string folder = path_utf8(dir.path()) + "\\Zoë 🛜 Дом";
    ASSERT_TRUE(std::filesystem::create_directory(utf8_path(folder)));

    HostRecord host;
    host.ip = "192.0.2.1";
    host.alive = true;
    ASSERT_TRUE(export_discovery_csv(folder + "\\hosts.csv", {host}));
    EXPECT_THAT(read_utf8_path(folder + "\\hosts.csv"), HasSubstr(",192.0.2.1,True,"));

    const auto started = std::chrono::system_clock::now();
    auto first = TelemetryRecorder::create(utf8_path(folder), started).value();
    auto second = TelemetryRecorder::create(utf8_path(folder), started).value();
    EXPECT_THAT(first->path(), testing::StartsWith(folder + "\\telemetry_"));
    EXPECT_THAT(second->path(), testing::EndsWith("_2.csv"));
    ASSERT_TRUE(first->close());
    EXPECT_EQ(read_utf8_path(first->path()), TelemetryRecorder::HEADER);

    ASSERT_TRUE(save_history_file(folder + "\\target_history.json", {"srv-é", "10.0.0.1"}));
    EXPECT_THAT(load_history_file(folder + "\\target_history.json"),
                ElementsAre("srv-é", "10.0.0.1"));

    DiagnosticLog log;
    ASSERT_TRUE(log.open(utf8_path(folder + "\\norvane.log"), 1'000'000, 3));
    log.warning("written");
    log.close();
    EXPECT_THAT(read_utf8_path(folder + "\\norvane.log"), HasSubstr("WARNING written"));
}

TEST(WindowsFiles, AFileThatExistsIsNeverOverwrittenByACreateNew) {
    TempDir dir;
    const std::string path = path_utf8(dir.path()) + "\\taken.csv";
    write_file(utf8_path(path), "kept");
    const auto made = OutputFile::create_new(path);
    ASSERT_TRUE(made) << made.error();
    EXPECT_FALSE(made->has_value());
    EXPECT_EQ(read_utf8_path(path), "kept");
}

TEST(WindowsFiles, TheLogRotatesWhileACommandRuns) {
    TempDir dir;
    const auto path = dir.path() / "norvane.log";
    DiagnosticLog log;
    ASSERT_TRUE(log.open(path, 200, 3));
    log.warning(std::string(150, 'a'));
    auto child = start_program({own_program(), "--helper", "wait"}).value();
    std::string line;
    ASSERT_TRUE(child->read_line(line));
    log.warning(std::string(150, 'b'));  // rotates: the file is renamed while the child runs
    child->terminate();
    child->wait();
    log.close();
    EXPECT_THAT(read_file(path.string() + ".1"), HasSubstr(std::string(150, 'a')));
    EXPECT_THAT(read_file(path), HasSubstr(std::string(150, 'b')));
}

TEST(WindowsFiles, ALogAnotherProcessHoldsKeepsItsBackups) {
    TempDir dir;
    const auto path = dir.path() / "norvane.log";
    DiagnosticLog log;
    ASSERT_TRUE(log.open(path, 200, 3));
    log.warning(std::string(150, 'a'));
    log.warning(std::string(150, 'b'));  // rotates once: .1 holds the a's
    // Another program's handle without delete sharing makes every rename of the file fail.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 4; ++i) log.warning(std::string(150, 'c'));
    CloseHandle(held);
    log.close();
    EXPECT_THAT(read_file(path.string() + ".1"), HasSubstr(std::string(150, 'a')));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".2"));
    const std::string current = read_file(path);
    EXPECT_THAT(current, HasSubstr(std::string(150, 'b')));
    EXPECT_THAT(current, HasSubstr("WARNING Log rotation failed: cannot rename 'norvane.log'"));
}

}  // namespace

TEST(WindowsFiles, AReplacedFileHoldsTheNewTextAndNothingIsLeftBeside) {
    TempDir dir;
    const std::string path = path_utf8(dir.path()) + "\\network_vault.json";
    write_file(utf8_path(path), "old");
    ASSERT_TRUE(replace_file(path, "new", NewFileAccess::Personal));
    ASSERT_TRUE(replace_file(path, "newer", NewFileAccess::Personal));
    EXPECT_EQ(read_utf8_path(path), "newer");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(path_utf8(e.path().filename()));
    EXPECT_THAT(names, ElementsAre("network_vault.json"));
}
