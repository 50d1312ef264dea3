// Start-up as the program does it: from process start to the window's first paint, then the
// resident memory once the window has been idle for two seconds.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "app/norvane.h"
#include "app/startup.h"

namespace {

// Seconds since this process was created, from the kernel's own start time.
double seconds_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;  // field 22 is starttime, in clock ticks
    const double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - start;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class FirstPaint : public QObject {
  public:
    double at = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0) at = seconds_since_process_start();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    options.exit_process = [](int) {};
    auto* window = new Norvane(std::move(options));
    FirstPaint paint;
    window->installEventFilter(&paint);
    window->show();
    QTimer::singleShot(2000, [&] {
        std::printf(
            "start-up: window painted %.0f ms after process start (goal < 500 ms); "
            "resident memory idle %.1f MB (goal < 80 MB)\n",
            paint.at * 1000.0, resident_kb() / 1024.0);
        std::printf(
            "reproduce: xvfb-run -a build-release/bench/bench_startup  "
            "(or QT_QPA_PLATFORM=offscreen)\n");
        std::fflush(stdout);
        std::_Exit(0);
    });
    return app.exec();
}
