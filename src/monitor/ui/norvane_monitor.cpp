#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/norvane.h"
#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "common/number_format.h"
#include "monitor/throughput_sampler.h"
#include "monitor/ui/traffic_graph.h"

namespace {
// A failing face change (the window going away) must not stop the rest of an operation.
void set_face(QPushButton* button, const QString& text, const char* colour) {
    try {
        if (button) set_button_face(button, text, colour);
    } catch (...) {
        diag_log().error("button face change failed");
    }
}
}  // namespace

void Norvane::setup_graph_engine() {
    canvas = new TrafficGraph(DEFAULT_BUFFER_LEN, graph_frame);
    graph_frame->layout()->addWidget(canvas);
    canvas->set_values(traffic_buffer.values());
    const auto [lower, upper] = graph_y_range(traffic_buffer.values());
    canvas->set_y_range(lower, upper);
    canvas->request_redraw();
}

void Norvane::precision_pulse_loop() {
    SamplerContext ctx{running,
                       monitoring,
                       sample_interval,
                       smoothing_alpha,
                       ema_value,
                       rx_counter,
                       [this](double raw, double smoothed) {
                           post([this, raw, smoothed] { update_graph_and_log(raw, smoothed); });
                       },
                       [this](const std::string& line) { update_log(line); },
                       {}};
    ::precision_pulse_loop(ctx);
}

void Norvane::on_sample_interval_change(double value) {
    if (!std::isfinite(value)) return;
    sample_interval = value;
    update_log("Sample interval set to " + fixed_decimal(value, 2) + "s");
}

void Norvane::on_smoothing_change(double value) {
    if (!std::isfinite(value)) return;
    smoothing_alpha = value;
    update_log("Smoothing alpha set to " + fixed_decimal(value, 3));
}

void Norvane::update_graph_and_log(double kbps_raw, double kbps_smoothed) {
    try {
        traffic_buffer.append(kbps_smoothed > GRAPH_FLOOR ? kbps_smoothed : GRAPH_FLOOR);
        canvas->set_values(traffic_buffer.values());
        const auto [lower, upper] = graph_y_range(traffic_buffer.values());
        canvas->set_y_range(lower, upper);
        canvas->request_redraw();
        status_bar->setText(QString::fromStdString(
            "Live: " + fixed_decimal(kbps_raw, 2) +
            " KB/s | Smoothed: " + fixed_decimal(kbps_smoothed, 2) + " KB/s"));
        if (logging_enabled && csv_writer) {
            const auto now = std::chrono::system_clock::now();
            const double unix_ts =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            // A row that cannot be written fails this sample, with the reason.
            csv_writer->write_row(now, unix_ts, kbps_raw, kbps_smoothed).value();
        }
    } catch (...) {
        diag_log().error("update_graph_and_log failed");
        update_log("Graph update error: " + current_exception_message());
    }
}

void Norvane::clear_graph() {
    try {
        traffic_buffer.reset(0.1);
        canvas->set_values(traffic_buffer.values());
        canvas->request_redraw();
    } catch (...) {
        diag_log().error("clear_graph failed");
    }
}

void Norvane::toggle_monitoring() {
    if (!monitoring)
        start_monitoring();
    else
        stop_monitoring();
}

void Norvane::start_monitoring() {
    if (monitoring) return;
    monitoring = true;
    set_face(start_btn, "Stop Monitor", palette::DESTRUCTIVE);
    update_log("Monitoring started.");
    if (record_var) start_csv_logging();
    if (!sampler_thread.is_alive() &&
        !start_worker([this] { precision_pulse_loop(); }, &sampler_thread, "Sampler error",
                      "Sampler error"))
        stop_monitoring();  // nothing would sample: back to the stopped state, visibly
}

void Norvane::stop_monitoring() {
    if (!monitoring) return;
    monitoring = false;
    set_face(start_btn, "Start Monitor", palette::POSITIVE);
    update_log("Monitoring stopped.");
    stop_csv_logging();
}

void Norvane::pause_monitoring() {
    if (!monitoring) {
        update_log("Monitor is not running.");
        return;
    }
    monitoring = false;
    set_face(pause_btn, "Resume", palette::POSITIVE);
    pause_btn_action = [this] { resume_monitoring(); };
    update_log("Monitoring paused.");
}

void Norvane::resume_monitoring() {
    if (monitoring) return;
    monitoring = true;
    set_face(pause_btn, "Pause", palette::PAUSE);
    pause_btn_action = [this] { pause_monitoring(); };
    update_log("Monitoring resumed.");
    if (!sampler_thread.is_alive() &&
        !start_worker([this] { precision_pulse_loop(); }, &sampler_thread, "Sampler error",
                      "Sampler error"))
        pause_monitoring();  // nothing would sample: back to the paused state, visibly
}

void Norvane::on_record_toggle() {
    if (!record_var) {
        stop_csv_logging();
        return;
    }
    if (monitoring) {
        start_csv_logging();
        return;
    }
    if (dialogs().ask_yes_no("Start Monitor",
                             "Recording requires monitoring. Start monitoring now?")) {
        start_monitoring();
        start_csv_logging();
        return;
    }
    record_var = false;
    const QSignalBlocker quiet(record_chk);
    record_chk->setChecked(false);
}
