#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "core/capabilities.h"
#include "discovery/ui/topology_view.h"

namespace {

QLineEdit* field(const QString& text, int width = 0) {
    auto* edit = new QLineEdit(text);
    if (width > 0) edit->setFixedWidth(width);
    return edit;
}

// Lets through only double-clicks of the first (left) button: the host details open for that
// one, as a technician expects, not for a right- or middle-button double-click.
class LeftDoubleClickOnly : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
    }
};

}  // namespace

void Norvane::setup_discovery_tab() {
    auto* page = new QHBoxLayout(discovery_tab);
    page->setContentsMargins(0, 0, 0, 0);

    auto* left = new QWidget;
    left->setObjectName("discovery_panel");
    left->setFixedWidth(360);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addWidget(make_label("Discovery", 14, true, true));
    add_scan_fields(column);
    add_snmp_fields(column);
    add_agent_fields(column);
    add_scan_buttons(column);
    add_scheduler_fields(column);
    column->addWidget(make_label("Discovered hosts:", 12, true));
    column->addWidget(build_host_list(), 1);
    page->addWidget(left);

    topo_canvas = new TopologyView;
    page->addWidget(topo_canvas, 1);

    const auto sync =
        guarded_slot("sync_discovery_settings", [this] { sync_discovery_settings(); });
    for (QLineEdit* edit : {discovery_target, discovery_timeout, snmp_community})
        connect(edit, &QLineEdit::textChanged, this, sync);
    connect(snmp_version, &QComboBox::currentTextChanged, this, sync);
    for (QCheckBox* box : {probe_ports_chk, use_mdns_arp_chk, fast_sweep_chk, snmp_auto_chk,
                           sched_enable_chk, sched_email_chk})
        connect(box, &QCheckBox::toggled, this, sync);
    sync_discovery_settings();
}

void Norvane::add_scan_fields(QVBoxLayout* column) {
    column->addWidget(new QLabel("Target range (CIDR or range):"));
    discovery_target = field("");
    discovery_target->setObjectName("discovery_target");
    discovery_target->setPlaceholderText("e.g. 192.168.1.0/24 or 192.168.1.1-254");
    column->addWidget(discovery_target);
    column->addWidget(new QLabel("Timeout per ping (ms):"));
    discovery_timeout = field("400", 80);
    column->addWidget(discovery_timeout, 0, Qt::AlignLeft);

    probe_ports_chk = new QCheckBox("Probe common ports (22,80,443,3389)");
    probe_ports_chk->setChecked(probe_ports_var);
    column->addWidget(probe_ports_chk);
    use_mdns_arp_chk = new QCheckBox("Use mDNS / ARP discovery (packet capture preferred)");
    use_mdns_arp_chk->setChecked(use_mdns_arp_var);
    column->addWidget(use_mdns_arp_chk);
    fast_sweep_chk = new QCheckBox("Fast sweep");
    fast_sweep_chk->setObjectName("fast_sweep_chk");
    fast_sweep_chk->setChecked(fast_sweep_var);
    fast_sweep_chk->setToolTip(
        "Send the echo requests from Norvane itself, paced, after an ARP sweep of the local "
        "network, instead of one ping program per address; also for scheduled scans");
    column->addWidget(fast_sweep_chk);
    if (!capabilities().has_packet_capture)
        update_log(
            "Packet capture unavailable (libpcap missing, or no right to send raw frames: run as "
            "root or "
            "give the program cap_net_raw,cap_net_admin): ARP and mDNS discovery are off; "
            "discovery falls "
            "back to parsing the system ARP table.");
}

void Norvane::add_snmp_fields(QVBoxLayout* column) {
    column->addWidget(make_label("SNMP (optional)", 12, true));
    auto* snmp_grid = new QGridLayout;
    snmp_grid->addWidget(new QLabel("Community:"), 0, 0);
    snmp_community = field("public", 120);
    snmp_grid->addWidget(snmp_community, 0, 1, Qt::AlignLeft);
    snmp_grid->addWidget(new QLabel("Version:"), 1, 0);
    snmp_version = new QComboBox;
    snmp_version->setEditable(true);
    snmp_version->addItems({"2c", "1"});
    snmp_version->setFixedWidth(120);
    snmp_grid->addWidget(snmp_version, 1, 1, Qt::AlignLeft);
    snmp_grid->setColumnStretch(2, 1);
    column->addLayout(snmp_grid);
    snmp_auto_chk = new QCheckBox("Auto SNMP probe discovered hosts");
    snmp_auto_chk->setChecked(snmp_auto_var);
    column->addWidget(snmp_auto_chk);
    if (!capabilities().has_snmp)
        update_log(
            "SNMP client library (net-snmp) not installed: SNMP polling is off. Installing it "
            "turns it on.");
}

void Norvane::add_agent_fields(QVBoxLayout* column) {
    column->addWidget(make_label("Remote Agent (MVP)", 12, true));
    auto* agent_grid = new QGridLayout;
    agent_grid->addWidget(new QLabel("Agent IP:"), 0, 0);
    agent_ip_entry = field("", 140);
    agent_grid->addWidget(agent_ip_entry, 0, 1);
    auto* query_btn = make_button("Query Agent", palette::NEUTRAL);
    auto* agent_btn = make_button("Start Local Agent", palette::NEUTRAL);
    query_btn->setObjectName("query_agent_button");
    agent_btn->setObjectName("local_agent_button");
    agent_btn->setToolTip(
        "Answer Norvane on this machine's networks on TCP port 50050; press "
        "again to stop");
    agent_grid->addWidget(query_btn, 0, 2);
    agent_grid->addWidget(agent_btn, 1, 0, 1, 3, Qt::AlignHCenter);
    column->addLayout(agent_grid);
    on_click(query_btn, this, "query_agent_ui", [this] { query_agent_ui(); });
    on_click(agent_btn, this, "toggle_local_agent", [this] { toggle_local_agent(); });
}

void Norvane::add_scan_buttons(QVBoxLayout* column) {
    auto* buttons = new QHBoxLayout;
    auto* scan_btn = make_button("Start Scan");
    auto* clear_btn = make_button("Clear", palette::DESTRUCTIVE);
    auto* csv_btn = make_button("Export CSV", palette::POSITIVE);
    auto* pdf_btn = make_button("Export PDF", palette::NEUTRAL);
    buttons->addWidget(scan_btn, 1);
    buttons->addWidget(clear_btn);
    buttons->addWidget(csv_btn);
    buttons->addWidget(pdf_btn);
    column->addLayout(buttons);
    on_click(scan_btn, this, "start_discovery_scan", [this] { start_discovery_scan(); });
    on_click(clear_btn, this, "clear_discovery_results", [this] { clear_discovery_results(); });
    on_click(csv_btn, this, "export_discovery_csv_ui", [this] { export_discovery_csv_ui(); });
    on_click(pdf_btn, this, "export_discovery_pdf_ui", [this] { export_discovery_pdf_ui(); });
}

void Norvane::add_scheduler_fields(QVBoxLayout* column) {
    auto* sched = new QGridLayout;
    sched->addWidget(make_label("Scheduled Scans", 12, true), 0, 0, 1, 3);
    sched_enable_chk = new QCheckBox("Enable scheduled scans");
    sched->addWidget(sched_enable_chk, 1, 0, 1, 3);
    sched->addWidget(new QLabel("Interval (minutes):"), 2, 0);
    sched_interval = field("60", 80);
    sched->addWidget(sched_interval, 2, 1, Qt::AlignLeft);
    sched->addWidget(new QLabel("Export:"), 3, 0);
    sched_export = new QComboBox;
    sched_export->setEditable(true);
    sched_export->addItems({"csv", "pdf", "both"});
    sched_export->setFixedWidth(120);
    sched->addWidget(sched_export, 3, 1, Qt::AlignLeft);
    sched_email_chk = new QCheckBox("Email on complete");
    sched->addWidget(sched_email_chk, 4, 0, 1, 3);
    auto* smtp_btn = make_button("Configure SMTP", palette::NEUTRAL);
    auto* sched_start_btn = make_button("Start Scheduler", palette::POSITIVE);
    auto* sched_stop_btn = make_button("Stop Scheduler", palette::DESTRUCTIVE);
    auto* run_now_btn = make_button("Run Now", palette::ACCENT, 120);
    smtp_btn->setObjectName("configure_smtp_button");
    sched_start_btn->setObjectName("start_scheduler_button");
    sched_stop_btn->setObjectName("stop_scheduler_button");
    run_now_btn->setObjectName("run_now_button");
    auto* sched_buttons = new QHBoxLayout;  // three equal buttons across the panel
    for (QPushButton* b : {smtp_btn, sched_start_btn, sched_stop_btn})
        sched_buttons->addWidget(b, 1);
    sched->addLayout(sched_buttons, 5, 0, 1, 3);
    sched->addWidget(run_now_btn, 6, 0, 1, 3, Qt::AlignHCenter);
    sched_status_label = new QLabel("Scheduler: stopped");
    sched_status_label->setStyleSheet(QString("color: %1;").arg(palette::SECONDARY_TEXT));
    sched->addWidget(sched_status_label, 7, 0, 1, 3);
    column->addLayout(sched);

    on_click(smtp_btn, this, "configure_smtp_dialog", [this] { configure_smtp_dialog(); });
    on_click(sched_start_btn, this, "start_scheduler_ui", [this] { start_scheduler_ui(); });
    on_click(sched_stop_btn, this, "stop_scheduler_ui", [this] { stop_scheduler_ui(); });
    on_click(run_now_btn, this, "run_scheduled_now", [this] { run_scheduled_now(); });
    // The box follows the scheduler: ticking it starts the scheduled scans, clearing it stops
    // them, and the buttons set it.
    connect(sched_enable_chk, &QCheckBox::toggled, this,
            guarded_slot("sched_enable_chk", [this](bool on) {
                if (on) {
                    start_scheduler_ui();
                } else {
                    stop_scheduler_ui();
                }
            }));
}

QListWidget* Norvane::build_host_list() {
    discovery_listbox = make_terminal_list("discovery_listbox");
    discovery_listbox->setMinimumHeight(12 * discovery_listbox->fontMetrics().height());
    discovery_listbox->viewport()->installEventFilter(new LeftDoubleClickOnly(discovery_listbox));
    connect(discovery_listbox, &QListWidget::itemDoubleClicked, this,
            guarded_slot("on_discovery_double_click", [this](QListWidgetItem* item) {
                on_discovery_double_click(discovery_listbox->row(item));
            }));
    return discovery_listbox;
}

void Norvane::sync_discovery_settings() {
    probe_ports_var = probe_ports_chk->isChecked();
    use_mdns_arp_var = use_mdns_arp_chk->isChecked();
    fast_sweep_var = fast_sweep_chk->isChecked();
    snmp_auto_var = snmp_auto_chk->isChecked();
    sched_enable_var = sched_enable_chk->isChecked();
    sched_email_var = sched_email_chk->isChecked();
    DiscoverySettings::Values v;
    v.target = discovery_target->text().toStdString();
    v.timeout_text = discovery_timeout->text().toStdString();
    v.prescan = use_mdns_arp_var;
    v.fast_sweep = fast_sweep_var;
    v.probe_ports = probe_ports_var;
    v.snmp_auto = snmp_auto_var;
    v.community = snmp_community->text().toStdString();
    v.version = snmp_version->currentText().toStdString();
    v.email_on_complete = sched_email_var;
    discovery_settings.set(v);
}
