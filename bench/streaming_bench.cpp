// End-to-end streaming: a real command printing N lines, from the click to the last line in the
// output log, with the longest UI-thread stall meanwhile.
#include <QApplication>

#include <cstdio>
#include <string>

#include "app/norvane.h"
#include "app/output_log.h"
#include "app/startup.h"
#include "pane_fill_meter.h"
#include "support/window_parts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::stoi(argv[1]) : 200'000;
    Norvane* window = open_bench_window(app);
    parts(window).workers().spawn(
        [&] { window->execute_command("seq 1 " + std::to_string(lines), ""); });
    PaneFillMeter meter;
    meter.run(app, window, lines + 1, 120'000);  // the echo line plus every output line
    const qint64 done_ms = meter.done_ms, longest_gap_ms = meter.longest_gap_ms;
    const double rate = done_ms > 0 ? lines * 1000.0 / static_cast<double>(done_ms) : 0.0;
    std::printf(
        "streaming: %d lines of 'seq' shown in %lld ms = %.0f lines/s (goal >= 50,000); "
        "longest UI-thread stall %lld ms\n",
        lines, static_cast<long long>(done_ms), rate, static_cast<long long>(longest_gap_ms));
    std::printf("reproduce: QT_QPA_PLATFORM=offscreen build-release/bench/bench_streaming %d\n",
                lines);
    std::fflush(stdout);
    std::_Exit(done_ms >= 0 ? 0 : 1);
}
