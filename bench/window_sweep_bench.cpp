// The Discovery tab sweeping a range from the real window, as a technician starts it: Start
// Scan with or without "Fast sweep", ports and pre-scan off (a sweep only, as fping and
// nmap -sn do). Prints the time from Start Scan to "Discovery complete.", the hosts found, when
// the host table showed the last of them, the longest stretch the UI thread spent away from its
// event loop meanwhile (list lines, log lines, the finish with its topology), and the peak resident
// memory. Run it inside the lab's scanner namespace (bench/lab_window_sweep.sh does).
//
//   bench_window_sweep RANGE classic|fast
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBlock>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/norvane.h"
#include "app/output_log.h"
#include "app/startup.h"
#include "discovery/ui/host_table.h"
#include "support/window_parts.h"

namespace {

// Says yes to "Large range" and nothing else is asked.
class YesDialogs : public Dialogs {
  public:
    bool ask_yes_no(const QString&, const QString&) override { return true; }
    void inform(const QString&, const QString&) override {}
    void warn(const QString& title, const QString& text) override {
        std::fprintf(stderr, "warning %s: %s\n", qPrintable(title), qPrintable(text));
    }
    void error(const QString& title, const QString& text) override { warn(title, text); }
    void notify(Level, const QString& title, const QString& text) override { warn(title, text); }
    std::optional<QString> save_file_name(const QString&, const QString&, const QString&,
                                          const QString&, QString*) override {
        return std::nullopt;
    }
    std::optional<QString> open_file_name(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> input_text(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

// Whether one of the last few lines of the output log is the completion line (reading the whole
// log on every tick would itself stall the loop).
bool completed(OutputLog* log) {
    QTextBlock block = log->document()->lastBlock();
    for (int i = 0; i < 4 && block.isValid(); ++i, block = block.previous())
        if (block.text().startsWith("Discovery complete.")) return true;
    return false;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "classic") != 0 && std::strcmp(argv[2], "fast") != 0)) {
        std::fprintf(stderr, "usage: %s RANGE classic|fast\n", argv[0]);
        return 2;
    }
    const QString range = argv[1];
    const bool fast = std::strcmp(argv[2], "fast") == 0;
    QApplication app(argc, argv);
    run_module_startup(app);
    Norvane::Options options;
    options.exit_process = [](int) {};
    options.dialogs = std::make_unique<YesDialogs>();
    auto* window = new Norvane(std::move(options));
    window->show();
    QApplication::processEvents();

    for (auto* box : window->findChildren<QCheckBox*>()) {
        if (box->objectName() == "fast_sweep_chk") box->setChecked(fast);
        if (box->text().startsWith("Probe common ports") || box->text().startsWith("Use mDNS"))
            box->setChecked(false);
    }
    window->findChild<QLineEdit*>("discovery_target")->setText(range);
    const long rss_before = peak_rss_kb();
    auto* log = window->findChild<OutputLog*>("output_text");
    if (!log) {
        std::fprintf(stderr, "no output pane\n");
        return 1;
    }

    QElapsedTimer clock, gap;
    qint64 longest_gap_ms = 0, done_ms = -1;
    const qint64 limit_ms = 30 * 60 * 1000;
    QTimer tick;
    tick.setInterval(0);
    // The host table's rows come in batches: the run ends once it shows every host found.
    HostTableModel* table = parts(window).host_table()->model();
    qint64 table_ms = -1;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest_gap_ms = std::max(longest_gap_ms, gap.restart());
        if (done_ms < 0 && (completed(log) || clock.elapsed() > limit_ms))
            done_ms = clock.elapsed();
        const bool table_done =
            done_ms >= 0 &&
            table->rowCount() == static_cast<int>(parts(window).discovered().size());
        if (table_done || clock.elapsed() > limit_ms) {
            table_ms = clock.elapsed();
            tick.stop();
            // exit, not quit: quit closes the windows first, and the window's close is its
            // shutdown.
            QCoreApplication::exit(0);
        }
    });
    clock.start();
    gap.start();
    tick.start();
    window->start_discovery_scan();
    app.exec();
    // The finish redrew the topology on the UI thread: one more round for its paint.
    gap.restart();
    QApplication::processEvents();
    longest_gap_ms = std::max(longest_gap_ms, gap.elapsed());

    std::printf(
        "window %s sweep of %s: %.2f s to \"Discovery complete.\", %zu hosts, list %d "
        "lines, table %d rows at %.2f s, longest event-loop stall %lld ms, peak memory %ld MB "
        "(%ld MB before)\n",
        fast ? "fast" : "classic", qPrintable(range), static_cast<double>(done_ms) / 1000,
        parts(window).discovered().size(),
        window->findChild<QListWidget*>("discovery_listbox")->count(), table->rowCount(),
        static_cast<double>(table_ms) / 1000, static_cast<long long>(longest_gap_ms),
        peak_rss_kb() / 1024, rss_before / 1024);
    std::printf("reproduce: ip netns exec nvlab-scan %s %s %s\n", argv[0], argv[1], argv[2]);
    std::fflush(stdout);
    std::_Exit(table_ms >= 0 && table_ms <= limit_ms ? 0 : 1);
}
