// 100,000 output-log lines posted from a worker thread: how long until all are shown, and the
// longest stretch the UI thread went without getting back to its event loop.
#include <QApplication>

#include <cstdio>
#include <string>
#include <thread>

#include "app/norvane.h"
#include "app/output_log.h"
#include "app/startup.h"
#include "pane_fill_meter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::stoi(argv[1]) : 100'000;
    Norvane* window = open_bench_window(app);
    std::thread worker([&] {
        for (int i = 0; i < lines; ++i)
            window->update_log("64 bytes from 127.0.0.1: icmp_seq=" + std::to_string(i) +
                               " ttl=64 time=0.041 ms");
    });
    PaneFillMeter meter;
    meter.run(app, window, lines, 60'000);
    worker.join();
    const qint64 done_ms = meter.done_ms, longest_gap_ms = meter.longest_gap_ms;
    std::printf(
        "output log: %d lines from a worker shown in %lld ms (goal < 2000 ms); "
        "longest UI-thread stall %lld ms (goal < 100 ms)\n",
        lines, static_cast<long long>(done_ms), static_cast<long long>(longest_gap_ms));
    std::printf("reproduce: QT_QPA_PLATFORM=offscreen build-release/bench/bench_output_log %d\n",
                lines);
    std::fflush(stdout);
    std::_Exit(done_ms >= 0 ? 0 : 1);
}
