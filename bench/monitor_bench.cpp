// Monitoring at the shortest interval (0.1 s) with the window open: CPU time of the whole
// process and how its resident memory moves after a warm-up.
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/norvane.h"
#include "app/startup.h"
#include "support/window_parts.h"

namespace {
// Runs the real window with its monitoring on and compares two readings of the process, one after
// five seconds and one at the end. Timers on the event loop take both readings, and the second
// prints the differences and ends the process.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    run_module_startup(app);
    Norvane::Options options;
    options.exit_process = [](int) {};
    auto* window = new Norvane(std::move(options));
    window->show();
    parts(window).sample_interval() = 0.1;
    window->start_monitoring();
    // Filled by the first timer and read by the second; both capture them by reference, which
    // holds because main stays inside exec meanwhile.
    double cpu0 = 0;
    long rss0 = 0;
    QTimer::singleShot(5000, [&] {  // after the warm-up
        cpu0 = cpu_seconds();
        rss0 = resident_kb();
    });
    // Armed together with the first timer, so the warm-up is added: 60 seconds fire at 65,000 ms.
    QTimer::singleShot(5000 + seconds * 1000, [&] {
        const double cpu = cpu_seconds() - cpu0;
        const long rss = resident_kb();
        std::printf(
            "monitor: %d s at 0.1 s interval: CPU %.2f s = %.2f %% of one core (goal < 2 %%); "
            "resident %ld -> %ld kB (%+ld kB)\n",
            seconds, cpu, 100.0 * cpu / seconds, rss0, rss, rss - rss0);
        std::printf("reproduce: xvfb-run -a build-release/bench/bench_monitor %d\n", seconds);
        std::fflush(stdout);
        // Ends without running destructors or flushing stdio, hence the fflush before it.
        std::_Exit(0);
    });
    return app.exec();
}
