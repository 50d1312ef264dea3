#pragma once

#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/stop_event.h"
#include "common/worker_thread.h"
#include "discovery/discovery_engine.h"
#include "discovery/scan_json.h"
#include "discovery/ui/discovery_shell.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QPoint;
class QVBoxLayout;
class HostTable;
class TopologyView;

// The Discovery tab: scan settings, the buttons that start, stop, clear and export a scan, its
// progress, the list and table of hosts and the topology, with the results of the last scan.
// The Remote Agent and Scheduled Scans blocks are built by their own sections and stand in its
// column. The window owns it and reaches it through the methods below.
class DiscoveryPanel : public QWidget {
  public:
    // `settings` and `last_maps` are the window's: the scheduler reads them too.
    DiscoveryPanel(DiscoveryShell shell, DiscoverySettings& settings, ScanMaps last_maps,
                   QWidget* parent = nullptr);
    ~DiscoveryPanel() override;

    // Lays the tab out; the two blocks go in the left column at their places.
    void build(QWidget* agent_block, QWidget* scheduler_block);

    void start_discovery_scan();
    void clear_discovery_results();
    // The host of the list's line `row`, found by its address among the results.
    void on_discovery_double_click(int row);
    void export_discovery_csv_ui();
    void export_discovery_pdf_ui();
    // The scan shown into a JSON document the user names (as norvane-cli scan --json writes).
    void save_scan_ui();
    // A saved scan shown in place of the last one, marked as opened, with its time.
    void open_scan_ui();
    // The scan shown against a saved one: each host new, gone or changed, in the table and a
    // summary line.
    void compare_scan_ui();
    void _draw_topology();

    // Asks the running scan to stop (it still lists what it found); nothing when none runs.
    void stop();
    bool scanning() const { return run_ != nullptr; }
    // The worker of the last scan: Part of the console's stop and of the shutdown.
    const WorkerThread& worker() const { return discovery_thread; }
    StopEvent& stop_event() { return discovery_stop; }
    const std::vector<HostRecord>& results() const { return discovered; }
    // Shows `results` as a finished scan's: the results, list, table and topology.
    void show_results(std::vector<HostRecord> results);

    // The widgets, for the window's tests and benchmarks.
    struct Widgets {
        QLineEdit* target = nullptr;
        QLineEdit* timeout = nullptr;
        QCheckBox* probe_ports = nullptr;
        QCheckBox* use_mdns_arp = nullptr;
        QCheckBox* fast_sweep = nullptr;
        QCheckBox* names = nullptr;
        QCheckBox* ipv6_neighbours = nullptr;
        QLineEdit* snmp_community = nullptr;
        QComboBox* snmp_version = nullptr;
        QCheckBox* snmp_auto = nullptr;
        QPushButton* start = nullptr;
        QPushButton* stop = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* status = nullptr;
        QLabel* shown_scan = nullptr;  // above the views: which scan they show
        QListWidget* list = nullptr;
        QTabWidget* views = nullptr;
        TopologyView* topology = nullptr;
        HostTable* table = nullptr;
    };
    const Widgets& widgets() const { return w_; }
    // The menu a right-click on a host opens (shown by the caller).
    std::unique_ptr<QMenu> make_host_menu(const HostRecord& host);
    // The state, for the window's tests: they plant a worker or results.
    struct State {
        WorkerThread& thread;
        std::vector<HostRecord>& discovered;
    };
    State state_for_tests() { return {discovery_thread, discovered}; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // One scan's own: what its worker counts, and the scan it belongs to.
    struct Run {
        ScanProgress progress;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        ScanSummary summary;      // range and start; the rest when it ends
        bool stop_asked = false;  // UI thread only
    };

    DiscoveryShell shell_;
    DiscoverySettings& settings_;
    ScanMaps last_maps_;
    Widgets w_;
    QTimer* progress_timer_ = nullptr;

    WorkerThread discovery_thread;
    StopEvent discovery_stop;
    std::vector<HostRecord> discovered;
    std::shared_ptr<Run> run_;  // the scan running now, if any
    ScanSummary shown_;         // what the results are: the last scan's, or the one opened

    void add_scan_fields(QVBoxLayout* column);
    void add_snmp_fields(QVBoxLayout* column);
    void add_scan_buttons(QVBoxLayout* column);
    void add_history_buttons(QVBoxLayout* column);
    void add_progress(QVBoxLayout* column);
    QWidget* build_host_list();
    QWidget* build_views();
    void sync_discovery_settings();

    void _discovery_worker(const std::vector<std::string>& ips, std::shared_ptr<Run> run);
    void show_host(const HostRecord& host);
    void finish_scan(std::vector<HostRecord> results);
    void show_progress();
    void show_scanning(bool on);
    void _show_vendors();
    // Export CSV and Export PDF: the results into the file the user names, through `write`.
    void export_results(const QString& kind, const QString& start_dir,
                        Status (*write)(const std::string& path,
                                        const std::vector<HostRecord>& hosts));
    // Where a list line keeps its host's address.
    static constexpr int ADDRESS_ROLE = Qt::UserRole;
    // The address of the list's line `row`; empty for none.
    std::string address_at_line(int row) const;
    // A host of the last finished scan by its address; nullptr when it has none.
    const HostRecord* finished_host(const std::string& ip) const;
    // A host of the last finished scan, else of the one running, by its address.
    const HostRecord* record_for(const std::string& ip) const;
    void show_details_of(const std::string& ip);
    // "Scan of {range}, {time}" for the views' label; `opened` names the file it came from.
    void show_scan_label(const QString& opened);
    void show_list_menu(const QPoint& at);
    void show_host_menu(const HostRecord& host, const QPoint& global);
};
