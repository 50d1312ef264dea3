// The real desktop program, started offscreen in a scratch folder.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <signal.h>

#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace {

void start_norvane(QProcess& process, const std::filesystem::path& folder,
                   const std::filesystem::path& data_home = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!data_home.empty()) env.insert("XDG_DATA_HOME", QString::fromStdString(data_home.string()));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(NORVANE_BINARY, {});
}

void close_norvane(QProcess& norvane) {
    ::kill(static_cast<pid_t>(norvane.processId()), SIGTERM);
    ASSERT_TRUE(norvane.waitForFinished(10000));
    EXPECT_EQ(norvane.exitCode(), 0);
}

}  // namespace

TEST(Program, StartsCreatesItsFoldersAndExitsZeroWhenClosed) {
    TempDir dir;
    QProcess norvane;
    start_norvane(norvane, dir.path());
    ASSERT_TRUE(norvane.waitForStarted(5000));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::is_directory(dir / "reports"); }, 10000));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "telemetry_logs"));
    EXPECT_TRUE(std::filesystem::exists(dir / "norvane.log"));
    pump_for(500);  // let the window come up and the toolbar check run
    ASSERT_EQ(norvane.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(norvane.processId()), SIGTERM);  // a close request from outside
    ASSERT_TRUE(norvane.waitForFinished(10000));
    EXPECT_EQ(norvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(norvane.exitCode(), 0);
}

TEST(Program, StartsWithoutItsLogAndSaysSoOnce) {
    TempDir dir;
    std::filesystem::create_directory(dir / "norvane.log");  // cannot be opened as a file
    QProcess norvane;
    start_norvane(norvane, dir.path());
    ASSERT_TRUE(norvane.waitForStarted(5000));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::is_directory(dir / "reports"); }, 10000));
    pump_for(300);
    ASSERT_EQ(norvane.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(norvane.processId()), SIGTERM);
    ASSERT_TRUE(norvane.waitForFinished(10000));
    EXPECT_EQ(norvane.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(norvane.readAllStandardError());
    EXPECT_EQ(err.count("The diagnostic log is off for this run: cannot open '"), 1)
        << err.toStdString();
    EXPECT_TRUE(err.contains("norvane.log': Is a directory.")) << err.toStdString();
}

// Started in its own folder, as the desktop entry starts it, the program keeps its files in the
// user's data folder, never beside the program.
TEST(Program, AStartFromTheMenuKeepsItsFilesInTheUsersDataFolder) {
    TempDir data;
    const auto program_folder = std::filesystem::path(NORVANE_BINARY).parent_path();
    QProcess norvane;
    start_norvane(norvane, program_folder, data.path());
    ASSERT_TRUE(norvane.waitForStarted(5000));
    ASSERT_TRUE(wait_until(
        [&] { return std::filesystem::is_directory(data / "norvane" / "reports"); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(data / "norvane" / "norvane.log"));
    EXPECT_FALSE(std::filesystem::exists(program_folder / "reports"));
    close_norvane(norvane);
}

// Started in a system folder (a task or shortcut whose folder is /usr or C:\Windows\System32),
// the program keeps its files in the user's data folder and says so.
TEST(Program, AStartInASystemFolderKeepsItsFilesInTheUsersDataFolder) {
    TempDir data;
    QProcess norvane;
    start_norvane(norvane, "/usr", data.path());
    ASSERT_TRUE(norvane.waitForStarted(5000));
    ASSERT_TRUE(wait_until(
        [&] { return std::filesystem::is_directory(data / "norvane" / "reports"); }, 10000));
    EXPECT_FALSE(std::filesystem::exists("/usr/reports"));
    close_norvane(norvane);
}
