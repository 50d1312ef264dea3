#pragma once

#include "app/norvane.h"
#include "app/output_log.h"
#include "discovery/ui/discovery_panel.h"

// The window's widgets and run-time state for tests, by their member names: the window keeps
// them private and names this class its only friend, so nothing else in the program reaches
// into its panels or its state.
class WindowParts {
  public:
    explicit WindowParts(Norvane* window) : w_(window) {}

    // The tabs.
    QTabWidget* master_tabs() const { return w_->master_tabs; }
    QWidget* net_tab() const { return w_->net_tab; }
    QWidget* drive_tab() const { return w_->drive_tab; }
    QWidget* discovery_tab() const { return w_->discovery_tab; }

    // The command panel and its output pane.
    OutputLog* output_text() const { return w_->output_text.data(); }
    QComboBox* target_entry() const { return w_->target_entry; }
    QTabWidget* net_subtabs() const { return w_->net_subtabs; }

    // The traffic monitor.
    QWidget* graph_container() const { return w_->graph_container; }
    QWidget* graph_frame() const { return w_->graph_frame; }
    QLabel* status_bar() const { return w_->status_bar; }
    QSlider* samp_slider() const { return w_->samp_slider; }
    QSlider* smooth_slider() const { return w_->smooth_slider; }
    TrafficGraph* canvas() const { return w_->canvas; }
    QPushButton* start_btn() const { return w_->start_btn; }
    QPushButton* pause_btn() const { return w_->pause_btn; }
    QCheckBox* record_chk() const { return w_->record_chk; }

    // The discovery panel, through its own seam.
    DiscoveryPanel* discovery_panel() const { return w_->discovery_panel; }
    const DiscoveryPanel::Widgets& discovery() const { return w_->discovery_panel->widgets(); }
    QLineEdit* discovery_target() const { return discovery().target; }
    QLineEdit* discovery_timeout() const { return discovery().timeout; }
    QCheckBox* probe_ports_chk() const { return discovery().probe_ports; }
    QCheckBox* use_mdns_arp_chk() const { return discovery().use_mdns_arp; }
    QCheckBox* fast_sweep_chk() const { return discovery().fast_sweep; }
    QLineEdit* snmp_community() const { return discovery().snmp_community; }
    QComboBox* snmp_version() const { return discovery().snmp_version; }
    QCheckBox* snmp_auto_chk() const { return discovery().snmp_auto; }
    QListWidget* discovery_listbox() const { return discovery().list; }
    TopologyView* topo_canvas() const { return discovery().topology; }
    HostTable* host_table() const { return discovery().table; }
    // The Discovery tab's blocks of the agent and the scheduler.
    QLineEdit* agent_ip_entry() const { return w_->agent_ip_entry; }
    QCheckBox* sched_enable_chk() const { return w_->sched_enable_chk; }
    QLineEdit* sched_interval() const { return w_->sched_interval; }
    QComboBox* sched_export() const { return w_->sched_export; }
    QCheckBox* sched_email_chk() const { return w_->sched_email_chk; }
    QLabel* sched_status_label() const { return w_->sched_status_label; }

    // The drive tab.
    QWidget* add_frame() const { return w_->add_frame; }
    QWidget* status_frame() const { return w_->status_frame; }
    QWidget* list_frame() const { return w_->list_frame; }
    QWidget* drive_footer() const { return w_->drive_footer; }
    QLineEdit* ent_letter() const { return w_->ent_letter; }
    QLineEdit* ent_path() const { return w_->ent_path; }
    QLineEdit* ent_user() const { return w_->ent_user; }
    QLineEdit* ent_pass() const { return w_->ent_pass; }

    // Run-time state.
    std::atomic<bool>& running() const { return w_->running; }
    bool& shutdown_in_progress() const { return w_->_shutdown_in_progress; }
    WorkerSet& workers() const { return w_->workers; }
    ActiveProcess& active_process() const { return w_->active_process; }
    std::vector<std::string>& target_history() const { return w_->target_history; }
    TrafficBuffer& traffic_buffer() const { return w_->traffic_buffer; }
    std::atomic<double>& sample_interval() const { return w_->sample_interval; }
    std::atomic<double>& smoothing_alpha() const { return w_->smoothing_alpha; }
    std::atomic<bool>& monitoring() const { return w_->monitoring; }
    bool& record_var() const { return w_->record_var; }
    bool& logging_enabled() const { return w_->logging_enabled; }
    std::unique_ptr<TelemetryRecorder>& csv_writer() const { return w_->csv_writer; }
    std::optional<std::string>& csv_path() const { return w_->csv_path; }
    DiscoverySettings& discovery_settings() const { return w_->discovery_settings; }
    WorkerThread& discovery_thread() const { return w_->discovery_panel->state_for_tests().thread; }
    StopEvent& discovery_stop() const { return w_->discovery_panel->stop_event(); }
    std::vector<HostRecord>& discovered() const {
        return w_->discovery_panel->state_for_tests().discovered;
    }
    std::shared_ptr<AgentServer>& agent_server() const { return w_->agent_server; }
    WorkerThread& agent_thread() const { return w_->agent_thread; }
    std::unique_ptr<SchedulerManager>& scheduler() const { return w_->scheduler; }

  private:
    Norvane* w_;
};

inline WindowParts parts(Norvane* window) {
    return WindowParts(window);
}
