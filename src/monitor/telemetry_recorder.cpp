#include "monitor/telemetry_recorder.h"

#include "common/number_format.h"
#include "common/text.h"
#include "common/time_format.h"

Result<std::unique_ptr<TelemetryRecorder>> TelemetryRecorder::create(
    const std::filesystem::path& folder, std::chrono::system_clock::time_point started) {
    const std::string stamp = format_time(started, "%Y%m%d_%H%M%S", false);
    // A recording started in the same second as an earlier one gets the next number.
    auto made = OutputFile::create_numbered(path_utf8(folder / ("telemetry_" + stamp)), ".csv");
    if (!made) return made.failure();
    std::unique_ptr<TelemetryRecorder> recorder(new TelemetryRecorder(std::move(*made)));
    Status header = recorder->file_.write(HEADER);
    if (header) header = recorder->file_.flush();
    if (!header) return header.failure();
    return recorder;
}

std::string TelemetryRecorder::format_row(std::chrono::system_clock::time_point when,
                                          double unix_ts, double kbps_raw, double kbps_smoothed) {
    return iso_timestamp(when) + "," + shortest_decimal(unix_ts) + "," +
           fixed_decimal(kbps_raw, 6) + "," + fixed_decimal(kbps_smoothed, 6) + "\r\n";
}

Status TelemetryRecorder::write_row(std::chrono::system_clock::time_point when, double unix_ts,
                                    double kbps_raw, double kbps_smoothed) {
    const Status written = file_.write(format_row(when, unix_ts, kbps_raw, kbps_smoothed));
    return written ? file_.flush() : written;
}

Status TelemetryRecorder::close() {
    return file_.close();
}
