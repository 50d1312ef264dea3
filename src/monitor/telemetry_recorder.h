#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

// One telemetry recording: a CSV file with a header and one row per sample, CR LF line ends,
// flushed after every row.
class TelemetryRecorder {
  public:
    // Creates a new file in `folder` named after the local start time; when a file of that
    // name exists (two recordings in one second) the name gets "_2", "_3", ... so no earlier
    // recording is overwritten. Throws NorvaneError with the reason on failure.
    TelemetryRecorder(const std::filesystem::path& folder,
                      std::chrono::system_clock::time_point started);
    ~TelemetryRecorder();
    TelemetryRecorder(const TelemetryRecorder&) = delete;
    TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;

    // The path as the log lines show it: folder, the platform's separator, file name.
    const std::string& path() const { return path_; }

    void write_row(std::chrono::system_clock::time_point when, double unix_ts, double kbps_raw,
                   double kbps_smoothed);
    // Throws NorvaneError when the file cannot be closed cleanly.
    void close();

    static std::string format_row(std::chrono::system_clock::time_point when, double unix_ts,
                                  double kbps_raw, double kbps_smoothed);
    static constexpr const char* HEADER = "timestamp_iso,unix_ts,kbps_raw,kbps_smoothed\r\n";

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
};
