#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/output_log.h"
#include "startup/window_geometry.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using namespace std::chrono_literals;

TEST_F(WindowTest, OpensTitledWithThreeTabsInOrderFirstShown) {
    EXPECT_EQ(window->windowTitle(), "Norvane");
    ASSERT_EQ(parts(window).master_tabs()->count(), 3);
    EXPECT_EQ(parts(window).master_tabs()->tabText(0).replace("&&", "&"),
              QString::fromUtf8("Network & AI Suite 🛜"));
    EXPECT_EQ(parts(window).master_tabs()->tabText(1), QString::fromUtf8("Vantrel 💾"));
    EXPECT_EQ(parts(window).master_tabs()->tabText(2), QString::fromUtf8("Discovery 🪄"));
    EXPECT_EQ(parts(window).master_tabs()->currentWidget(), parts(window).net_tab());
    EXPECT_EQ(parts(window).traffic_buffer().size(), 120u);
    EXPECT_DOUBLE_EQ(parts(window).sample_interval(), 0.5);
    EXPECT_TRUE(parts(window).running());
    EXPECT_FALSE(parts(window).monitoring());
}

TEST_F(WindowTest, OpensAtMinimumSizeCentredAndCannotShrink) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1440));
    window->show();
    EXPECT_EQ(window->size(), QSize(1300, 900));
    EXPECT_EQ(window->pos(), QPoint(310, 270));
    EXPECT_EQ(window->minimumSize(), QSize(1300, 900));
    window->resize(800, 600);
    EXPECT_EQ(window->size(), QSize(1300, 900));
}

TEST_F(WindowTest, ToolbarCheckLeavesAVisibleToolbarAlone) {
    window->show();
    pump_for(300);
    EXPECT_EQ(window->size(), QSize(1300, 900));
    ASSERT_NE(parts(window).start_btn(), nullptr);
    EXPECT_EQ(parts(window).start_btn()->text(), "Start Monitor");
}

TEST_F(WindowTest, ToolbarCheckGrowsAWindowThatHidesTheToolbar) {
    window->show();
    pump_for(300);
    // Provoke the case: the button below the window's bottom edge.
    parts(window).start_btn()->move(parts(window).start_btn()->x(), 5000);
    window->_ensure_toolbar_visible();
    ASSERT_EQ(window->screen()->size().height(), 1440);
    EXPECT_EQ(window->height(), 1100);  // 200 taller, still 40 short of the screen
    EXPECT_EQ(window->width(), 1300);
}

TEST_F(WindowTest, ExitAnsweredNoLeavesEverythingRunning) {
    script->yes_no = {false};
    window->on_exit();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Exit");
    EXPECT_EQ(script->shown[0].text, "Exit Norvane and stop all background tasks?");
    EXPECT_TRUE(parts(window).running());
    EXPECT_TRUE(exit_statuses.empty());
}

TEST_F(WindowTest, ExitAnsweredYesShutsDownOnceWithStatusZero) {
    script->yes_no = {true, true};
    window->on_exit();
    EXPECT_FALSE(parts(window).running());
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
    window->close();    // a second close request
    window->on_exit();  // Exit confirmed while closing
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
}

TEST_F(WindowTest, CloseRequestRunsTheShutdownAndIgnoresRepeats) {
    window->show();
    window->close();
    window->close();
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
    EXPECT_TRUE(parts(window).shutdown_in_progress());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, ClosingStopsADiscoveryWorkerThatHonoursTheStop) {
    parts(window).discovery_thread() = WorkerThread([w = window.data()] {
        for (int i = 0; i < 500 && !parts(w).discovery_stop().wait_for(10ms); ++i) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    window->on_closing();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(parts(window).discovery_stop().is_set());
    EXPECT_FALSE(parts(window).discovery_thread().is_alive());
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
}

TEST_F(WindowTest, ClosingWaitsAtMostTwoSecondsForAStuckDiscoveryWorker) {
    auto release = std::make_shared<StopEvent>();
    parts(window).discovery_thread() = WorkerThread([release] { release->wait_for(10s); });
    const auto start = std::chrono::steady_clock::now();
    window->on_closing();
    const auto waited = std::chrono::steady_clock::now() - start;
    release->set();
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
}

// Each tab's picture is read back with OCR (tests/support/screen_text.sh): the tab titles, the
// tab's main buttons and a typed target must be drawn, so a window that draws empty boxes fails.
TEST_F(WindowTest, SavesAPictureOfEachTabWithItsTextsDrawn) {
    window->show();
    parts(window).target_entry()->setEditText("printserver");
    window->update_log(">>> ipconfig /all");
    window->update_log("Windows IP Configuration");
    for (int i = 0; i < 60; ++i)
        window->update_graph_and_log(i % 7 * 3.0, 10.0 + 8.0 * std::sin(i / 6.0));
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    const QStringList titles = {"Suite", "Vantrel", "Discovery"};  // "AI" reads as "Al"
    const std::vector<QStringList> expected = {
        {"IP Config Full", "STOP CMD", "GEMINI BRIDGE", "Export Graph Snapshot", "Exit",
         "printserver"},
        {"Quick Add Network Share", "Save & Map Connection", "Global Clear",
         "Startup Configuration"},
        {"Start Scan", "Export CSV", "Run Now", "Scheduled Scans", "Discovered hosts"}};
    ASSERT_EQ(parts(window).master_tabs()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        parts(window).master_tabs()->setCurrentIndex(i);
        pump_for(50);
        const QString path = QString("%1/tab_%2.png").arg(dir).arg(i);
        ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
        QProcess ocr;
        ocr.setProcessChannelMode(QProcess::MergedChannels);
        ocr.start("bash", QStringList{TEST_SOURCE_DIR "/support/screen_text.sh", path} + titles +
                              expected[static_cast<size_t>(i)]);
        ASSERT_TRUE(ocr.waitForFinished(60000)) << "OCR of " << path.toStdString();
        EXPECT_EQ(ocr.exitCode(), 0) << ocr.readAll().toStdString();
    }
}
