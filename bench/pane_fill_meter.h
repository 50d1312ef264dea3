#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "app/norvane.h"
#include "app/output_log.h"
#include "app/startup.h"

// The real window, shown, as the program starts it (exit kept off so a benchmark ends itself).
inline Norvane* open_bench_window(QApplication& app) {
    run_module_startup(app);
    Norvane::Options options;
    options.exit_process = [](int) {};
    auto* window = new Norvane(std::move(options));
    window->show();
    QApplication::processEvents();
    return window;
}

// Runs the event loop until the output pane holds `blocks` lines (or `limit_ms` passes) and
// measures, with a zero timer that fires once per loop iteration, the longest stretch the UI
// thread spent away from its event loop.
struct PaneFillMeter {
    qint64 done_ms = -1;
    qint64 longest_gap_ms = 0;

    void run(QApplication& app, Norvane* window, int blocks, qint64 limit_ms) {
        QElapsedTimer clock, gap;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest_gap_ms = std::max(longest_gap_ms, gap.restart());
            if (window->findChild<OutputLog*>("output_text")->document()->blockCount() >= blocks) {
                done_ms = clock.elapsed();
                QApplication::quit();
            }
            if (clock.elapsed() > limit_ms) QApplication::quit();
        });
        clock.start();
        gap.start();
        tick.start();
        app.exec();
    }
};
