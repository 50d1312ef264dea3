// The window's Discovery tab: the panel, built with the window's services, and the window's
// entry points that hand over to it.
#include <QComboBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/norvane.h"
#include "discovery/ui/discovery_panel.h"

void Norvane::setup_discovery_tab() {
    DiscoveryShell shell;
    shell.log = [this](const std::string& line) { update_log(line); };
    shell.post = [this](std::function<void()> task) { post(std::move(task)); };
    shell.dialogs = &dialogs();
    shell.start_worker = [this](std::function<void()> body, WorkerThread* handle,
                                const std::string& error_prefix, const char* record) {
        return start_worker(std::move(body), handle, error_prefix, record);
    };
    shell.open_url = [this](const QUrl& url) { open_url_(url); };
    shell.run_in_console = [this](const std::string& command, const std::string& host) {
        run_in_console(command, host);
    };
    shell.start_program = start_program_;
    if (discovery_probes_) shell.probes = *discovery_probes_;
    discovery_panel = new DiscoveryPanel(std::move(shell), discovery_settings,
                                         {last_maps_lock, _last_arp_map, _last_mdns_map});
    auto* page = new QVBoxLayout(tab_content(discovery_tab));
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(discovery_panel);
    discovery_panel->build(build_agent_block(), build_scheduler_block());
}

void Norvane::run_in_console(const std::string& command, const std::string& host) {
    target_entry->setEditText(QString::fromStdString(host));
    master_tabs->setCurrentWidget(net_tab);
    handle_click(command);
}

void Norvane::start_discovery_scan() {
    discovery_panel->start_discovery_scan();
}

void Norvane::clear_discovery_results() {
    discovery_panel->clear_discovery_results();
}

void Norvane::on_discovery_double_click(int row) {
    discovery_panel->on_discovery_double_click(row);
}

void Norvane::export_discovery_csv_ui() {
    discovery_panel->export_discovery_csv_ui();
}

void Norvane::export_discovery_pdf_ui() {
    discovery_panel->export_discovery_pdf_ui();
}

void Norvane::_draw_topology() {
    discovery_panel->_draw_topology();
}
