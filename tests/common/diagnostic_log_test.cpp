#include "common/diagnostic_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include "support/file_attribute.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// Length of a WARNING record with this message, line end included.
std::size_t warning_record_size(const std::string& message) {
    return format_log_record(std::chrono::system_clock::now(), LogLevel::Warning, message).size() +
           1;
}

// The append-only attribute: the file can still be appended to, but not renamed or removed,
// even by root.
std::string set_append_only(const fs::path& path, bool on) {
    return set_file_attribute(path, FS_APPEND_FL, on);
}

}  // namespace

TEST(LogRecord, LayoutIsLocalDateTimeCommaMillisLevelMessage) {
    setenv("TZ", "UTC", 1);
    tzset();
    const auto when =
        std::chrono::system_clock::from_time_t(1765768245) + std::chrono::milliseconds(7);
    EXPECT_EQ(format_log_record(when, LogLevel::Error, "execute_command failed"),
              "2025-12-15 03:10:45,007 ERROR execute_command failed");
    EXPECT_EQ(format_log_record(when, LogLevel::Warning, "No secure credential backend available."),
              "2025-12-15 03:10:45,007 WARNING No secure credential backend available.");
}

TEST(LogRecord, ErrorCarriesTypeMessageAndWhereTheFailureArose) {
    TempDir dir;
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 1'000'000, 3));
    int raised_on = 0;
    try {
        raised_on = __LINE__ + 1;
        throw NorvaneError("share unreachable");
    } catch (...) {
        log.error("map_single failed");
    }
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        log.error("load_config failed");
    }
    const auto lines = lines_of(read_file(dir / "norvane.log"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_THAT(lines[0],
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} ERROR "
                             "map_single failed"));
    EXPECT_EQ(lines[1], "  Type: NorvaneError");
    EXPECT_EQ(lines[2], "  Message: share unreachable");
    EXPECT_THAT(lines[3], HasSubstr("diagnostic_log_test.cpp:" + std::to_string(raised_on)));
    EXPECT_THAT(lines[4], HasSubstr(" ERROR load_config failed"));
    EXPECT_EQ(lines[5], "  Type: std::out_of_range");
    EXPECT_EQ(lines[6], "  Message: index 7");
    EXPECT_THAT(lines[7], HasSubstr("diagnostic_log_test.cpp:"));  // where it was caught
}

TEST(LogRecord, WarningHasNoDetailAndReopeningAppends) {
    TempDir dir;
    {
        DiagnosticLog log;
        ASSERT_TRUE(log.open(dir / "norvane.log", 1'000'000, 3));
        log.warning("first run");
    }
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 1'000'000, 3));
    log.warning("second run");
    const auto lines = lines_of(read_file(dir / "norvane.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("WARNING first run"));
    EXPECT_THAT(lines[1], HasSubstr("WARNING second run"));
}

TEST(LogRotation, RecordReachingTheLimitRotatesFirstAndStandsAloneInTheNewFile) {
    TempDir dir;
    const fs::path log_path = dir / "norvane.log";
    write_file(log_path, std::string(999'990, 'x'));
    write_file(dir / "norvane.log.1", "backup one");
    write_file(dir / "norvane.log.2", "backup two");
    write_file(dir / "norvane.log.3", "backup three");

    DiagnosticLog log;
    ASSERT_TRUE(log.open(log_path, 1'000'000, 3));
    log.warning("rotate me");

    const auto current = lines_of(read_file(log_path));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_THAT(current[0], HasSubstr("WARNING rotate me"));
    EXPECT_EQ(fs::file_size(dir / "norvane.log.1"), 999'990u);
    EXPECT_EQ(read_file(dir / "norvane.log.2"), "backup one");
    EXPECT_EQ(read_file(dir / "norvane.log.3"), "backup two");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(LogRotation, RotatesExactlyWhenSizePlusRecordReachesTheLimit) {
    const std::string message = "boundary";
    const long long limit = 1000;
    const auto record = static_cast<long long>(warning_record_size(message));
    for (auto [existing, rotates] :
         {std::pair{limit - record - 1, false}, {limit - record, true}}) {
        TempDir dir;
        write_file(dir / "norvane.log", std::string(static_cast<std::size_t>(existing), 'x'));
        DiagnosticLog log;
        ASSERT_TRUE(log.open(dir / "norvane.log", limit, 3));
        log.warning(message);
        EXPECT_EQ(fs::exists(dir / "norvane.log.1"), rotates) << "existing size " << existing;
    }
}

TEST(LogRotation, EmptyFileIsNeverRotatedEvenForAnOversizedRecord) {
    TempDir dir;
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 50, 3));
    log.warning(std::string(200, 'y'));
    EXPECT_FALSE(fs::exists(dir / "norvane.log.1"));
    EXPECT_GT(fs::file_size(dir / "norvane.log"), 200u);
    log.warning("next");  // the file is no longer empty: this one rotates
    EXPECT_TRUE(fs::exists(dir / "norvane.log.1"));
    EXPECT_THAT(read_file(dir / "norvane.log"), HasSubstr("WARNING next"));
}

TEST(LogRotation, KeepsAtMostThreeBackups) {
    TempDir dir;
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 60, 3));
    for (int i = 0; i < 10; ++i) log.warning("record number " + std::to_string(i));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
    EXPECT_THAT(read_file(dir / "norvane.log"), HasSubstr("record number 9"));
    EXPECT_THAT(read_file(dir / "norvane.log.1"), HasSubstr("record number 8"));
    EXPECT_THAT(read_file(dir / "norvane.log.3"), HasSubstr("record number 6"));
}

TEST(LogRotation, CurrentFileThatCannotBeRenamedLeavesEveryBackupAndIsRetriedLater) {
    TempDir dir;
    const fs::path log_path = dir / "norvane.log";
    write_file(log_path, std::string(990, 'x'));
    write_file(dir / "norvane.log.1", "backup one");
    write_file(dir / "norvane.log.2", "backup two");
    write_file(dir / "norvane.log.3", "backup three");
    if (auto reason = set_append_only(log_path, true); !reason.empty())
        GTEST_SKIP() << "cannot make the log append-only here: " << reason;
    struct Unlock {
        fs::path path;
        ~Unlock() { set_append_only(path, false); }
    } unlock{log_path};

    DiagnosticLog log;
    ASSERT_TRUE(log.open(log_path, 1000, 3));
    for (int i = 0; i < 5; ++i) log.warning("held record " + std::to_string(i));
    ASSERT_EQ(set_append_only(log_path, false), "");

    EXPECT_EQ(read_file(dir / "norvane.log.1"), "backup one");
    EXPECT_EQ(read_file(dir / "norvane.log.2"), "backup two");
    EXPECT_EQ(read_file(dir / "norvane.log.3"), "backup three");
    const auto held = lines_of(read_file(log_path).substr(990));
    ASSERT_EQ(held.size(), 6u);
    EXPECT_THAT(held[0], HasSubstr("WARNING Log rotation failed: cannot rename 'norvane.log': "
                                   "Operation not permitted."));
    EXPECT_THAT(held[5], HasSubstr("WARNING held record 4"));

    log.warning("within the minute");  // renamable again, but not retried yet
    EXPECT_EQ(read_file(dir / "norvane.log.1"), "backup one");

    log.set_rotation_retry_interval(std::chrono::seconds(0));
    log.warning("after the interval");
    EXPECT_THAT(read_file(dir / "norvane.log.1"), HasSubstr("within the minute"));
    EXPECT_EQ(read_file(dir / "norvane.log.2"), "backup one");
    EXPECT_EQ(read_file(dir / "norvane.log.3"), "backup two");
    EXPECT_THAT(lines_of(read_file(log_path)),
                testing::ElementsAre(HasSubstr("after the interval")));
    EXPECT_FALSE(fs::exists(dir / "norvane.log.rotating"));
}

// With no descriptor to spare, the new file cannot be opened: the current one was never given
// up, so every record goes on into it and the rotation happens once there is room again.
TEST(LogRotation, NoDescriptorForTheNewFileKeepsTheCurrentOneAndRotatesLater) {
    TempDir dir;
    const fs::path log_path = dir / "norvane.log";
    DiagnosticLog log;
    ASSERT_TRUE(log.open(log_path, 1000, 3));
    log.warning(std::string(960, 'a'));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; fillers.size() < 512 && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    const int filled_errno = errno;
    for (int i = 0; i < 3; ++i) log.warning("while full " + std::to_string(i));
    for (const int fd : fillers) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(filled_errno, EMFILE);

    EXPECT_FALSE(fs::exists(dir / "norvane.log.1"));
    EXPECT_FALSE(fs::exists(dir / "norvane.log.rotating"));
    const auto kept = lines_of(read_file(log_path));
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_THAT(kept[1], HasSubstr("WARNING Log rotation failed: cannot open a new 'norvane.log': "
                                   "Too many open files. Records go on into this file"));
    EXPECT_THAT(kept[4], HasSubstr("WARNING while full 2"));

    log.set_rotation_retry_interval(std::chrono::seconds(0));
    log.warning("room again");
    EXPECT_THAT(read_file(dir / "norvane.log.1"), HasSubstr("while full 2"));
    EXPECT_THAT(lines_of(read_file(log_path)), testing::ElementsAre(HasSubstr("room again")));
}

TEST(LogFallback, NonRegularFileIsWrittenPlainWithoutRotation) {
    TempDir dir;
    fs::create_symlink("/dev/null", dir / "norvane.log");
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 10, 3));
    EXPECT_EQ(log.mode(), DiagnosticLog::Mode::Plain);
    log.warning("goes nowhere, rotates nothing");
    EXPECT_FALSE(fs::exists(dir / "norvane.log.1"));
    EXPECT_TRUE(fs::is_symlink(dir / "norvane.log"));
}

TEST(LogFallback, UnopenableLogIsReportedAndWritesAreHarmless) {
    TempDir dir;
    DiagnosticLog log;
    EXPECT_FALSE(log.open(dir / "missing-folder" / "norvane.log", 1000, 3));
    EXPECT_EQ(log.mode(), DiagnosticLog::Mode::Closed);
    log.warning("dropped");
    log.error("dropped too");
}

TEST(LogConcurrency, RecordsFromManyThreadsStayWholeAcrossRotations) {
    TempDir dir;
    DiagnosticLog log;
    ASSERT_TRUE(log.open(dir / "norvane.log", 4000, 3));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i) {
                try {
                    throw std::runtime_error("worker " + std::to_string(t));
                } catch (...) {
                    log.error("worker failed " + std::to_string(t) + "/" + std::to_string(i));
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    const std::regex head(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d\d\d ERROR worker failed (\d)/\d+)");
    for (const char* name : {"norvane.log", "norvane.log.1", "norvane.log.2", "norvane.log.3"}) {
        const auto lines = lines_of(read_file(dir / name));
        ASSERT_EQ(lines.size() % 4, 0u) << name;
        for (std::size_t i = 0; i < lines.size(); i += 4) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, head)) << name << ": " << lines[i];
            EXPECT_EQ(lines[i + 2], "  Message: worker " + m[1].str());
        }
    }
}
