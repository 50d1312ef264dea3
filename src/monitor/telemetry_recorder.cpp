#include "monitor/telemetry_recorder.h"

#include "common/number_format.h"
#include "common/text.h"
#include "common/time_format.h"

Result<std::unique_ptr<TelemetryRecorder>> TelemetryRecorder::create(
    const std::filesystem::path& folder, std::chrono::system_clock::time_point started) {
    const std::string stamp = format_time(started, "%Y%m%d_%H%M%S", false);
    for (int n = 1; n < 1000; ++n) {
        std::string name = "telemetry_" + stamp;
        if (n > 1) name.append("_").append(std::to_string(n));
        name += ".csv";
        auto made = OutputFile::create_new(path_utf8(folder / name));
        if (!made) return made.failure();
        if (!*made) continue;  // taken by an earlier recording of the same second
        std::unique_ptr<TelemetryRecorder> recorder(new TelemetryRecorder(std::move(**made)));
        Status header = recorder->file_.write(HEADER);
        if (header) header = recorder->file_.flush();
        if (!header) return header.failure();
        return recorder;
    }
    return Failure{"no free telemetry file name for " + stamp};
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
