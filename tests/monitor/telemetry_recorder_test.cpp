#include "monitor/telemetry_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/number_format.h"
#include "support/temp_dir.h"

using namespace std::chrono;

namespace {
system_clock::time_point at(std::time_t seconds, long long micros = 0) {
    return system_clock::from_time_t(seconds) + microseconds(micros);
}
constexpr std::time_t JAN_14_2025_093005 = 1736847005;  // UTC
}  // namespace

TEST(TelemetryRecorder, FileIsByteForByteTheAgreedCsv) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    auto rec = TelemetryRecorder::create(dir.path(), at(JAN_14_2025_093005)).value();
    EXPECT_EQ(rec->path(), (dir.path() / "telemetry_20250114_093005.csv").string());
    EXPECT_TRUE(rec->write_row(at(JAN_14_2025_093005), 1736847005.0, 2048.0, 0.0));
    EXPECT_TRUE(rec->write_row(at(JAN_14_2025_093005, 123456), 1736847005.1234567, 0.5, 1.0 / 3.0));
    EXPECT_TRUE(rec->write_row(at(JAN_14_2025_093005 + 1, 50), 1736847006.00005, 1e6, 12.3456789));
    EXPECT_TRUE(rec->close());
    EXPECT_EQ(read_file(rec->path()),
              "timestamp_iso,unix_ts,kbps_raw,kbps_smoothed\r\n"
              "2025-01-14T09:30:05,1736847005.0,2048.000000,0.000000\r\n"
              "2025-01-14T09:30:05.123456,1736847005.1234567,0.500000,0.333333\r\n"
              "2025-01-14T09:30:06.000050,1736847006.00005,1000000.000000,12.345679\r\n");
}

TEST(TelemetryRecorder, RecordingsStartedInOneSecondGetDistinctNames) {
    TempDir dir;
    auto first = TelemetryRecorder::create(dir.path(), at(JAN_14_2025_093005)).value();
    ASSERT_TRUE(first->write_row(at(JAN_14_2025_093005), 1.0, 1.0, 1.0));
    auto second = TelemetryRecorder::create(dir.path(), at(JAN_14_2025_093005)).value();
    auto third = TelemetryRecorder::create(dir.path(), at(JAN_14_2025_093005)).value();
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(second->path().substr(second->path().size() - 6), "_2.csv");
    EXPECT_EQ(third->path().substr(third->path().size() - 6), "_3.csv");
    EXPECT_EQ(read_file(first->path()),
              std::string(TelemetryRecorder::HEADER) +
                  TelemetryRecorder::format_row(at(JAN_14_2025_093005), 1.0, 1.0, 1.0));
}

TEST(TelemetryRecorder, MissingFolderFailsWithTheSystemsReason) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const auto rec = TelemetryRecorder::create(dir / "gone", at(JAN_14_2025_093005));
    ASSERT_FALSE(rec);
    EXPECT_EQ(rec.error(), "cannot create '" +
                               (dir / "gone" / "telemetry_20250114_093005.csv").string() +
                               "': No such file or directory");
}

TEST(ShortestDecimal, ReadsBackAndAlwaysHasAFraction) {
    EXPECT_EQ(shortest_decimal(1736847005.0), "1736847005.0");
    EXPECT_EQ(shortest_decimal(0.1), "0.1");
    EXPECT_EQ(shortest_decimal(1736847005.25), "1736847005.25");
    EXPECT_EQ(shortest_decimal(0.0), "0.0");
    EXPECT_EQ(shortest_decimal(-2.5), "-2.5");
}
