#include <QFileInfo>

#include <chrono>

#include "app/norvane.h"
#include "common/diagnostic_log.h"
#include "monitor/ui/traffic_graph.h"

void Norvane::start_csv_logging() {
    // The new file first: when it cannot be made, an open recording stays as it is.
    auto recorder = TelemetryRecorder::create(std::filesystem::path(std::string(CSV_LOG_DIR)),
                                              std::chrono::system_clock::now());
    if (!recorder) {
        diag_log().error("start_csv_logging failed", recorder.error());
        update_log("CSV start error: " + recorder.error());
        return;
    }
    if (csv_writer) {
        if (const Status closed = csv_writer->close(); !closed)
            diag_log().error("stop_csv_logging failed", closed.error());
    }
    csv_writer = std::move(*recorder);
    csv_path = csv_writer->path();
    update_log("CSV logging started: " + *csv_path);
    logging_enabled = true;
}

void Norvane::stop_csv_logging() {
    if (csv_writer) {
        const auto writer = std::move(csv_writer);
        const std::string path = writer->path();
        csv_path.reset();
        if (const Status closed = writer->close(); closed) {
            update_log("CSV logging stopped. File: " + path);
        } else {
            diag_log().error("stop_csv_logging failed", closed.error());
            update_log("CSV stop error: " + closed.error());
        }
    }
    logging_enabled = false;
}

void Norvane::export_snapshot_png() {
    try {
        auto chosen = dialogs().save_file_name("Export Graph Snapshot", "PNG image (*.png)", "png",
                                               QString());
        if (!chosen || chosen->isEmpty()) return;
        QString path = *chosen;
        if (QFileInfo(path).suffix().isEmpty()) path += ".png";
        if (!canvas->save_png(path, 150)) throw NorvaneError("cannot write " + path.toStdString());
        update_log("Snapshot saved: " + path.toStdString());
    } catch (...) {
        diag_log().error("export_snapshot_png failed");
        update_log("Snapshot error: " + current_exception_message());
    }
}
