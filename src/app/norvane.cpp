#include "app/norvane.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>

#include "agent/agent_server.h"
#include "app/slot_guard.h"
#include "app/ui_poster.h"
#include "common/diagnostic_log.h"
#include "common/platform.h"
#include "core/constants.h"
#include "discovery/ui/discovery_panel.h"
#include "scheduler/scheduler_manager.h"
#include "startup/window_geometry.h"

namespace {

// Each shutdown step runs on its own; a failing step must not keep the next from running,
// and leaves a record naming the step.
template <class Step>
void guarded(const char* name, Step&& step) {
    try {
        step();
    } catch (...) {
        diag_log().error(std::string("shutdown step failed: ") + name);
    }
}

const QScreen* screen_of(const QWidget* w) {
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

QSize screen_size(const QWidget* w) {
    const QScreen* screen = screen_of(w);
    return screen ? screen->size() : QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
}

// The part of the screen windows may use, in the desktop's (scaled) pixels.
ScreenArea available_area(const QWidget* w) {
    const QScreen* screen = screen_of(w);
    if (!screen)
        return {0, 0, MIN_WINDOW_WIDTH + FRAME_ALLOWANCE_W, MIN_WINDOW_HEIGHT + FRAME_ALLOWANCE_H};
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

QWidget* scrolled_page(const char* name) {
    auto* page = new QScrollArea;
    page->setObjectName(name);
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidget(new QWidget);
    return page;
}

}  // namespace

QWidget* Norvane::tab_content(QWidget* page) {
    return static_cast<QScrollArea*>(page)->widget();
}

Norvane::Norvane() : Norvane(Options{}) {}

Norvane::Norvane(Options options)
    : QWidget(nullptr),
      workers(options.start_thread),
      dialogs_(std::move(options.dialogs)),
      exit_process_(std::move(options.exit_process)),
      open_url_(std::move(options.open_url)),
      start_program_(std::move(options.start_program)),
      discovery_probes_(std::move(options.discovery_probes)) {
    rx_counter = options.rx_counter ? options.rx_counter : system_rx_counter();
    if (!dialogs_) dialogs_ = std::make_unique<QtDialogs>(this);
    if (!exit_process_) exit_process_ = [](int status) { std::_Exit(status); };
    if (!open_url_) open_url_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!start_program_)
        start_program_ = [](const std::string& program, const std::vector<std::string>& args) {
            QStringList list;
            for (const auto& a : args) list << QString::fromStdString(a);
            return QProcess::startDetached(QString::fromStdString(program), list);
        };

    setWindowTitle(QString::fromUtf8(APP_NAME.data(), APP_NAME.size()));
    _apply_initial_geometry(1200, 820);

    saved_drives = load_config();
    target_history = load_history();
    sample_interval = DEFAULT_SAMPLE_INTERVAL;
    poster_ = new UiPoster([this](const QString& lines) { append_to_pane(lines); }, this);
    // Last of the state: the scheduler reads the Discovery panel's settings and maps.
    scheduler = std::make_unique<SchedulerManager>(
        SchedulerHost{discovery_settings,
                      {last_maps_lock, _last_arp_map, _last_mdns_map},
                      DiscoveryProbes::real(),
                      std::string(REPORTS_DIR),
                      [] { return std::chrono::system_clock::now(); },
                      options.start_thread,
                      {},
                      {},
                      nullptr,
                      [this](bool on) {
                          post([this, on] {
                              scheduled_scan_running_ = on;
                              show_scheduler_notes();
                          });
                      }},
        [this](const std::string& line) { update_log(line); });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    master_tabs = new QTabWidget(this);
    master_tabs->setObjectName("master_tabs");
    root->addWidget(master_tabs);
    // Each tab's content scrolls when the window is smaller than it (a small screen), so every
    // control stays reachable.
    net_tab = scrolled_page("net_tab");
    drive_tab = scrolled_page("drive_tab");
    discovery_tab = scrolled_page("discovery_tab");
    // "&&" shows one ampersand; a single one would mark a keyboard mnemonic instead.
    master_tabs->addTab(net_tab, QString::fromUtf8("Network && AI Suite 🛜"));
    master_tabs->addTab(drive_tab, QString::fromUtf8("Vantrel 💾"));
    master_tabs->addTab(discovery_tab, QString::fromUtf8("Discovery 🪄"));
    master_tabs->setCurrentIndex(0);

    auto* grid = new QGridLayout(tab_content(net_tab));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    setup_network_suite();
    for (const std::string& notice : options.startup_notices.first) update_log(notice);
    setup_drive_manager();
    setup_discovery_tab();
    for (const std::string& notice : options.startup_notices.later) update_log(notice);
    // A start at logon maps every saved profile once the window is up.
    if (options.map_drives_at_start)
        QTimer::singleShot(0, this, guarded_slot("auto_map_all", [this] { auto_map_all(); }));

    QTimer::singleShot(200, this, [this] { _ensure_toolbar_visible(); });
}

Norvane::~Norvane() = default;

void Norvane::_apply_initial_geometry(int desired_w, int desired_h) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize screen = screen_size(this);
    const WindowPlacement p =
        place_window(desired_w, desired_h, screen.width(), screen.height(), available_area(this));
    setMinimumSize(p.min_w, p.min_h);
    resize(p.geometry.w, p.geometry.h);
    move(p.geometry.x, p.geometry.y);
}

void Norvane::_ensure_toolbar_visible() {
    try {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!start_btn) return;
        const int top =
            start_btn->mapToGlobal(QPoint(0, 0)).y() - mapToGlobal(QPoint(0, 0)).y() + 10;
        if (top <= height()) return;
        if (platform::is_windows) {
            showMaximized();
            if (isMaximized()) return;
        }
        resize(width(), grown_window_height(height(), screen_size(this).height()));
    } catch (...) {
        diag_log().error("_ensure_toolbar_visible failed");
    }
}

bool Norvane::start_worker(std::function<void()> body, WorkerThread* handle,
                           const std::string& error_prefix, const char* record) {
    try {
        WorkerThread started = workers.spawn(std::move(body));
        if (handle) *handle = std::move(started);
        return true;
    } catch (...) {
        diag_log().error(record);
        update_log(error_prefix + ": " + current_exception_message());
        return false;
    }
}

void Norvane::on_exit() {
    const QString text = QString("Exit %1 and stop all background tasks?")
                             .arg(QString::fromUtf8(APP_NAME.data(), APP_NAME.size()));
    if (dialogs().ask_yes_no("Exit", text)) on_closing();
}

void Norvane::closeEvent(QCloseEvent* event) {
    // The close request always goes through the shutdown sequence, which ends the process.
    event->ignore();
    on_closing();
}

void Norvane::on_closing() {
    if (_shutdown_in_progress) return;
    _shutdown_in_progress = true;
    running = false;
    monitoring = false;

    guarded("stop_csv_logging", [&] { stop_csv_logging(); });
    try {
        _terminate_active_process();
    } catch (...) {
        diag_log().error("_terminate_active_process failed");
    }
    // Waiting on a condition variable can throw std::system_error, hence the guards.
    const auto join_timeout = std::chrono::duration<double>(SHUTDOWN_JOIN_TIMEOUT);
    guarded("sampler wait", [&] {
        if (sampler_thread.is_alive()) sampler_thread.join_for(join_timeout);
    });
    guarded("discovery wait", [&] {
        if (discovery_panel && discovery_panel->worker().is_alive()) {
            discovery_panel->stop_event().set();
            discovery_panel->worker().join_for(std::chrono::duration<double>(2.0));
        }
    });
    guarded("agent stop", [&] {
        if (agent_server) {
            agent_stop->set();
            agent_server->socket->close();
        }
    });
    guarded("scheduler stop", [&] {
        if (scheduler && scheduler->enabled()) scheduler->stop();
    });
    guarded("window teardown", [&] {
        hide();
        deleteLater();
    });
    try {
        exit_process_(0);
    } catch (...) {
        diag_log().error("process exit failed; asking for a normal exit");
        QCoreApplication::exit(0);
    }
}
