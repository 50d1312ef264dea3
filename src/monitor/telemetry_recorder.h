#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/output_file.h"
#include "common/result.h"

// One telemetry recording: a CSV file with a header and one row per sample, CR LF line ends,
// flushed after every row.
class TelemetryRecorder {
  public:
    // Creates a new file in `folder` named after the local start time; when a file of that
    // name exists (two recordings in one second) the name gets "_2", "_3", ... so no earlier
    // recording is overwritten. On failure the reason, and no file.
    static Result<std::unique_ptr<TelemetryRecorder>> create(
        const std::filesystem::path& folder, std::chrono::system_clock::time_point started);

    // The path as the log lines show it: folder, the platform's separator, file name.
    const std::string& path() const { return file_.path(); }

    Status write_row(std::chrono::system_clock::time_point when, double unix_ts, double kbps_raw,
                     double kbps_smoothed);
    // Fails when the file cannot be closed cleanly (its last rows may be lost).
    Status close();

    static std::string format_row(std::chrono::system_clock::time_point when, double unix_ts,
                                  double kbps_raw, double kbps_smoothed);
    static constexpr const char* HEADER = "timestamp_iso,unix_ts,kbps_raw,kbps_smoothed\r\n";

  private:
    explicit TelemetryRecorder(OutputFile file) : file_(std::move(file)) {}

    OutputFile file_;
};
