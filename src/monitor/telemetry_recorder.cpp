#include "monitor/telemetry_recorder.h"

#include <cerrno>
#include <cstring>

#include "app/diagnostic_log.h"
#include "common/number_format.h"
#include "common/time_format.h"

TelemetryRecorder::TelemetryRecorder(const std::filesystem::path& folder,
                                     std::chrono::system_clock::time_point started) {
    const std::string stamp = format_time(started, "%Y%m%d_%H%M%S", false);
    for (int n = 1; n < 1000 && !file_; ++n) {
        std::string name = "telemetry_" + stamp;
        if (n > 1) name.append("_").append(std::to_string(n));
        name += ".csv";
        const std::filesystem::path candidate = folder / name;
        // "x": never open a file that already exists, so a recording is never overwritten.
        file_ = std::fopen(candidate.string().c_str(), "wbx");
        if (!file_ && errno != EEXIST)
            throw NorvaneError("cannot create '" + candidate.string() +
                               "': " + std::strerror(errno));
        path_ = candidate.string();
    }
    if (!file_) throw NorvaneError("no free telemetry file name for " + stamp);
    if (std::fputs(HEADER, file_) < 0) {
        std::fclose(file_);
        file_ = nullptr;
        throw NorvaneError("cannot write '" + path_ + "': " + std::strerror(errno));
    }
}

TelemetryRecorder::~TelemetryRecorder() {
    if (file_) std::fclose(file_);
}

std::string TelemetryRecorder::format_row(std::chrono::system_clock::time_point when,
                                          double unix_ts, double kbps_raw, double kbps_smoothed) {
    return iso_timestamp(when) + "," + shortest_decimal(unix_ts) + "," +
           fixed_decimal(kbps_raw, 6) + "," + fixed_decimal(kbps_smoothed, 6) + "\r\n";
}

void TelemetryRecorder::write_row(std::chrono::system_clock::time_point when, double unix_ts,
                                  double kbps_raw, double kbps_smoothed) {
    if (!file_) throw NorvaneError("the recording is closed");
    const std::string row = format_row(when, unix_ts, kbps_raw, kbps_smoothed);
    if (std::fwrite(row.data(), 1, row.size(), file_) != row.size() || std::fflush(file_) != 0)
        throw NorvaneError("cannot write '" + path_ + "': " + std::strerror(errno));
}

void TelemetryRecorder::close() {
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        throw NorvaneError("cannot close '" + path_ + "': " + std::strerror(errno));
}
