// The traffic monitor's controls on the real window, offscreen.
#include <qcustomplot.h>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <gmock/gmock.h>

#include <fstream>

#include "app/theme.h"
#include "monitor/ui/traffic_graph.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using testing::HasSubstr;

namespace {

class MonitorControls : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::filesystem::create_directory("telemetry_logs");
    }
    // Puts the window into one of the states the buttons can reach.
    void set_state(bool monitoring, const QString& start_face, const QString& pause_face) {
        parts(window).monitoring() = monitoring;
        set_button_face(parts(window).start_btn(), start_face,
                        start_face == "Start Monitor" ? "#2E7D32" : "#C0392B");
        const bool resumes = pause_face == "Resume";
        set_button_face(parts(window).pause_btn(), pause_face, resumes ? "#2E7D32" : "#F39C12");
        window->pause_btn_action = [w = window.data(), resumes] {
            if (resumes)
                w->resume_monitoring();
            else
                w->pause_monitoring();
        };
        window->clear_output();
    }
    std::vector<std::filesystem::path> recordings() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(work_dir / "telemetry_logs"))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(MonitorControls, EveryButtonInEveryReachableState) {
    struct Row {
        bool monitoring;
        QString start_face, pause_face;
        const char* pressed;
        bool monitoring_after;
        QString start_after, pause_after, log;
    };
    const std::vector<Row> table{
        {false, "Start Monitor", "Pause", "start", true, "Stop Monitor", "Pause",
         "Monitoring started."},
        {false, "Start Monitor", "Pause", "pause", false, "Start Monitor", "Pause",
         "Monitor is not running."},
        {true, "Stop Monitor", "Pause", "start", false, "Start Monitor", "Pause",
         "Monitoring stopped."},
        {true, "Stop Monitor", "Pause", "pause", false, "Stop Monitor", "Resume",
         "Monitoring paused."},
        {false, "Stop Monitor", "Resume", "pause", true, "Stop Monitor", "Pause",
         "Monitoring resumed."},
        {false, "Stop Monitor", "Resume", "start", true, "Stop Monitor", "Resume",
         "Monitoring started."},
        {true, "Stop Monitor", "Resume", "pause", true, "Stop Monitor", "Resume", ""},
        {true, "Stop Monitor", "Resume", "start", false, "Start Monitor", "Resume",
         "Monitoring stopped."},
        {false, "Start Monitor", "Resume", "pause", true, "Start Monitor", "Pause",
         "Monitoring resumed."},
        {false, "Start Monitor", "Resume", "start", true, "Stop Monitor", "Resume",
         "Monitoring started."},
        {true, "Start Monitor", "Pause", "start", false, "Start Monitor", "Pause",
         "Monitoring stopped."},
        {true, "Start Monitor", "Pause", "pause", false, "Start Monitor", "Resume",
         "Monitoring paused."},
    };
    for (const auto& row : table) {
        set_state(row.monitoring, row.start_face, row.pause_face);
        (std::string(row.pressed) == "start" ? parts(window).start_btn()
                                             : parts(window).pause_btn())
            ->click();
        const std::string where = (row.monitoring ? "on/" : "off/") + row.start_face.toStdString() +
                                  "/" + row.pause_face.toStdString() + " press " + row.pressed;
        EXPECT_EQ(parts(window).monitoring().load(), row.monitoring_after) << where;
        EXPECT_EQ(parts(window).start_btn()->text(), row.start_after) << where;
        EXPECT_EQ(parts(window).pause_btn()->text(), row.pause_after) << where;
        EXPECT_EQ(pane_text(), row.log) << where;
    }
    EXPECT_EQ(button_colour(parts(window).start_btn()), "#2E7D32");
    EXPECT_EQ(parts(window).workers().live(), 1);  // one sampler, however often monitoring started
}

TEST_F(MonitorControls, StartStopStartKeepsOneSamplerThatTakesRealSamples) {
    parts(window).samp_slider()->setValue(1);  // 0.1 s
    for (int i = 0; i < 5; ++i) {
        parts(window).start_btn()->click();
        parts(window).start_btn()->click();
    }
    parts(window).start_btn()->click();
    EXPECT_EQ(parts(window).workers().live(), 1);
    ASSERT_TRUE(
        wait_until([&] { return parts(window).status_bar()->text().startsWith("Live: "); }, 5000));
    EXPECT_THAT(
        parts(window).status_bar()->text().toStdString(),
        testing::MatchesRegex("Live: [0-9]+\\.[0-9]{2} KB/s \\| Smoothed: [0-9]+\\.[0-9]{2} KB/s"));
    EXPECT_THAT(pane_text().toStdString(), HasSubstr("Sample interval set to 0.10s"));
}

TEST_F(MonitorControls, SlidersSetTheirFieldsAndSaySo) {
    parts(window).samp_slider()->setValue(12);
    parts(window).smooth_slider()->setValue(5);
    EXPECT_DOUBLE_EQ(parts(window).sample_interval(), 1.2);
    EXPECT_DOUBLE_EQ(parts(window).smoothing_alpha(), 0.05);
    EXPECT_EQ(pane_text(), "Sample interval set to 1.20s\nSmoothing alpha set to 0.050");
}

TEST_F(MonitorControls, SamplesDrawWithAFloorAndGrowTheRange) {
    EXPECT_DOUBLE_EQ(parts(window).canvas()->y_lower(), -0.5);
    EXPECT_DOUBLE_EQ(parts(window).canvas()->y_upper(), 2.1);
    EXPECT_EQ(parts(window).status_bar()->text(), "Idle");
    window->update_graph_and_log(3.0, 0.0);
    EXPECT_DOUBLE_EQ(parts(window).traffic_buffer()[119], 0.01);
    EXPECT_EQ(parts(window).status_bar()->text(), "Live: 3.00 KB/s | Smoothed: 0.00 KB/s");
    window->update_graph_and_log(60.0, 50.0);
    EXPECT_DOUBLE_EQ(parts(window).canvas()->y_upper(), 60.0);
    EXPECT_EQ(parts(window).canvas()->line()->data()->size(), 120);
    EXPECT_DOUBLE_EQ((parts(window).canvas()->line()->data()->constEnd() - 1)->value, 50.0);

    window->clear_graph();  // the line drops, the range waits for the next sample
    EXPECT_DOUBLE_EQ(parts(window).traffic_buffer()[119], 0.1);
    EXPECT_DOUBLE_EQ(parts(window).canvas()->y_upper(), 60.0);
    EXPECT_EQ(parts(window).status_bar()->text(), "Live: 60.00 KB/s | Smoothed: 50.00 KB/s");
    window->update_graph_and_log(1.0, 5.0);
    EXPECT_DOUBLE_EQ(parts(window).canvas()->y_upper(), 7.0);
}

TEST_F(MonitorControls, TickingRecordWhileStoppedAsksFirst) {
    script->yes_no = {false};
    parts(window).record_chk()->click();
    EXPECT_FALSE(parts(window).record_chk()->isChecked());
    EXPECT_FALSE(parts(window).record_var());
    EXPECT_EQ(pane_text(), "");
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Start Monitor");
    EXPECT_EQ(script->shown[0].text, "Recording requires monitoring. Start monitoring now?");

    script->yes_no = {true};
    parts(window).record_chk()->click();
    EXPECT_TRUE(parts(window).monitoring());
    const QStringList lines = pane_text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Monitoring started.");
    EXPECT_TRUE(lines[1].startsWith("CSV logging started: telemetry_logs/telemetry_"));
    EXPECT_TRUE(lines[2].startsWith("CSV logging started: telemetry_logs/telemetry_"));
    EXPECT_NE(lines[1], lines[2]);  // the second recording does not overwrite the first
    const auto files = recordings();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(read_file(files[0]), "timestamp_iso,unix_ts,kbps_raw,kbps_smoothed\r\n");
}

TEST_F(MonitorControls, RecordingKeepsItsFileThroughAPauseAndEndsWithAStop) {
    parts(window).record_var() = true;
    {
        const QSignalBlocker quiet(parts(window).record_chk());
        parts(window).record_chk()->setChecked(true);
    }
    window->start_monitoring();
    window->update_graph_and_log(2048.0, 0.0);
    window->pause_monitoring();
    window->resume_monitoring();
    window->update_graph_and_log(1.0, 1.0);
    ASSERT_TRUE(parts(window).csv_path());
    const std::string path = *parts(window).csv_path();
    window->stop_monitoring();
    EXPECT_FALSE(parts(window).logging_enabled());
    EXPECT_TRUE(parts(window).record_chk()->isChecked());
    const std::string content = read_file(work_dir / path);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
    EXPECT_THAT(content, HasSubstr(",2048.000000,0.000000\r\n"));
    EXPECT_THAT(pane_text().toStdString(), HasSubstr("CSV logging stopped. File: " + path));
    window->stop_csv_logging();  // nothing open: nothing said
    EXPECT_EQ(pane_text().count("CSV logging stopped"), 1);
}

TEST_F(MonitorControls, SnapshotIsSavedAt150DpiWithPngAdded) {
    window->show();
    pump_for(50);
    script->texts = {std::nullopt, QString::fromStdString((work_dir / "graph").string())};
    window->export_snapshot_png();
    EXPECT_EQ(pane_text(), "");
    window->export_snapshot_png();
    const auto saved = work_dir / "graph.png";
    EXPECT_EQ(pane_text().toStdString(), "Snapshot saved: " + saved.string());
    QImage image(QString::fromStdString(saved.string()));
    ASSERT_FALSE(image.isNull());
    const QSize on_screen = parts(window).canvas()->fig()->size();
    EXPECT_EQ(image.size(),
              QSize(qRound(on_screen.width() * 1.5), qRound(on_screen.height() * 1.5)));
    EXPECT_NEAR(image.dotsPerMeterX(), 150 / 0.0254, 1.0);
    EXPECT_EQ(image.pixelColor(2, 2), QColor("#1a1a1a"));
    EXPECT_EQ(script->shown[0].title, "Export Graph Snapshot");
    EXPECT_EQ(script->shown[0].text, "PNG image (*.png)");
}

TEST_F(MonitorControls, ClosingStopsTheRecording) {
    parts(window).record_var() = true;
    window->start_monitoring();
    ASSERT_TRUE(parts(window).csv_path());
    window->on_closing();
    EXPECT_FALSE(parts(window).logging_enabled());
    EXPECT_EQ(parts(window).csv_writer(), nullptr);
}
