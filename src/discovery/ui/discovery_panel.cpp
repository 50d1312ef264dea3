#include "discovery/ui/discovery_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/slot_guard.h"
#include "app/theme.h"
#include "core/capabilities.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"

namespace {

constexpr int COLUMN_WIDTH = 360;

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

// Enter on the list's current line opens its details, as a double-click does.
class EnterOpens : public QObject {
  public:
    EnterOpens(QListWidget* list, std::function<void(int)> open)
        : QObject(list), list_(list), open_(std::move(open)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        if (list_->currentRow() >= 0) open_(list_->currentRow());
        return true;
    }

  private:
    QListWidget* list_;
    std::function<void(int)> open_;
};

}  // namespace

DiscoveryPanel::DiscoveryPanel(DiscoveryShell shell, DiscoverySettings& settings,
                               ScanMaps last_maps, QWidget* parent)
    : QWidget(parent), shell_(std::move(shell)), settings_(settings), last_maps_(last_maps) {
    setObjectName("discovery_tab_panel");
}

DiscoveryPanel::~DiscoveryPanel() = default;

// Escape that no control of the tab took for itself stops the scan.
void DiscoveryPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && scanning()) {
        guarded_slot("stop", [this] { stop(); })();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DiscoveryPanel::build(QWidget* agent_block, QWidget* scheduler_block) {
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    // The column scrolls when the screen is too low for it, so every control stays reachable.
    auto* left = new QWidget;
    left->setObjectName("discovery_panel");
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addWidget(make_label("Discovery", 14, true, true));
    add_scan_fields(column);
    add_snmp_fields(column);
    column->addWidget(agent_block);
    add_scan_buttons(column);
    add_history_buttons(column);
    add_progress(column);
    column->addWidget(scheduler_block);
    column->addWidget(make_label("Discovered hosts:", 12, true));
    column->addWidget(build_host_list(), 1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("discovery_scroll");
    scroll->setWidget(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At least the width the column asks for, wider where its rows need it (three 120 px
    // scheduler buttons side by side), and room for the scroll bar.
    scroll->setFixedWidth(std::max(COLUMN_WIDTH, left->minimumSizeHint().width()) +
                          scroll->verticalScrollBar()->sizeHint().width());
    page->addWidget(scroll);
    page->addWidget(build_views(), 1);

    const auto sync =
        guarded_slot("sync_discovery_settings", [this] { sync_discovery_settings(); });
    for (QLineEdit* edit : {w_.target, w_.timeout, w_.snmp_community})
        connect(edit, &QLineEdit::textChanged, this, sync);
    connect(w_.snmp_version, &QComboBox::currentTextChanged, this, sync);
    for (QCheckBox* box : {w_.probe_ports, w_.use_mdns_arp, w_.names, w_.fast_sweep, w_.snmp_auto})
        connect(box, &QCheckBox::toggled, this, sync);
    sync_discovery_settings();

    // Enter in the target starts the scan (Escape anywhere in the tab stops it: keyPressEvent).
    connect(w_.target, &QLineEdit::returnPressed, this,
            guarded_slot("start_discovery_scan", [this] { start_discovery_scan(); }));

    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(200);
    connect(progress_timer_, &QTimer::timeout, this,
            guarded_slot("show_progress", [this] { show_progress(); }));
}

void DiscoveryPanel::add_scan_fields(QVBoxLayout* column) {
    column->addWidget(new QLabel("Target range (CIDR or range):"));
    w_.target = field("");
    w_.target->setObjectName("discovery_target");
    w_.target->setPlaceholderText("e.g. 192.168.1.0/24 or 192.168.1.1-254");
    column->addWidget(w_.target);
    column->addWidget(new QLabel("Timeout per ping (ms):"));
    w_.timeout = field("400", 80);
    column->addWidget(w_.timeout, 0, Qt::AlignLeft);

    w_.probe_ports = new QCheckBox("Probe common ports (22,80,443,3389)");
    w_.probe_ports->setChecked(true);
    column->addWidget(w_.probe_ports);
    w_.use_mdns_arp = new QCheckBox("Use mDNS / ARP discovery (packet capture preferred)");
    w_.use_mdns_arp->setChecked(true);
    column->addWidget(w_.use_mdns_arp);
    w_.names = new QCheckBox("Look up names (DNS, NetBIOS)");
    w_.names->setObjectName("names_chk");
    w_.names->setChecked(true);
    w_.names->setToolTip(
        "Ask the system's resolver for each host's name and the host for its NetBIOS name and "
        "workgroup, beside the probes; with the mDNS / ARP pre-scan on");
    column->addWidget(w_.names);
    connect(w_.use_mdns_arp, &QCheckBox::toggled, w_.names, &QWidget::setEnabled);
    w_.ipv6_neighbours = new QCheckBox("IPv6 neighbours (ask the link)");
    w_.ipv6_neighbours->setObjectName("ipv6_neighbours_chk");
    w_.ipv6_neighbours->setToolTip(
        "Also ask the local link for its IPv6 neighbours (an echo request to all nodes, then "
        "the neighbour table) and scan them; a target that is an IPv6 network of this machine, "
        "such as fd00:1::/64, always does");
    column->addWidget(w_.ipv6_neighbours);
    w_.fast_sweep = new QCheckBox("Fast sweep");
    w_.fast_sweep->setObjectName("fast_sweep_chk");
    w_.fast_sweep->setToolTip(
        "Send the echo requests from Norvane itself, paced, after an ARP sweep of the local "
        "network, instead of one ping program per address; also for scheduled scans");
    column->addWidget(w_.fast_sweep);
    if (!capabilities().has_packet_capture)
        shell_.log(
            "Packet capture unavailable (libpcap missing, or no right to send raw frames: run as "
            "root or give the program cap_net_raw,cap_net_admin): ARP and mDNS discovery are "
            "off; discovery falls back to parsing the system ARP table.");
}

void DiscoveryPanel::add_snmp_fields(QVBoxLayout* column) {
    column->addWidget(make_label("SNMP (optional)", 12, true));
    auto* snmp_grid = new QGridLayout;
    snmp_grid->addWidget(new QLabel("Community:"), 0, 0);
    w_.snmp_community = field("public", 120);
    snmp_grid->addWidget(w_.snmp_community, 0, 1, Qt::AlignLeft);
    snmp_grid->addWidget(new QLabel("Version:"), 1, 0);
    w_.snmp_version = new QComboBox;
    w_.snmp_version->setEditable(true);
    w_.snmp_version->addItems({"2c", "1"});
    w_.snmp_version->setFixedWidth(120);
    snmp_grid->addWidget(w_.snmp_version, 1, 1, Qt::AlignLeft);
    snmp_grid->setColumnStretch(2, 1);
    column->addLayout(snmp_grid);
    w_.snmp_auto = new QCheckBox("Auto SNMP probe discovered hosts");
    column->addWidget(w_.snmp_auto);
    if (!capabilities().has_snmp)
        shell_.log(
            "SNMP client library (net-snmp) not installed: SNMP polling is off. Installing it "
            "turns it on.");
}

void DiscoveryPanel::add_scan_buttons(QVBoxLayout* column) {
    auto* buttons = new QHBoxLayout;
    w_.start = make_button("Start Scan");
    w_.start->setObjectName("start_scan_button");
    auto* clear_btn = make_button("Clear", palette::DESTRUCTIVE);
    auto* csv_btn = make_button("Export CSV", palette::POSITIVE);
    auto* pdf_btn = make_button("Export PDF", palette::NEUTRAL);
    buttons->addWidget(w_.start, 1);
    buttons->addWidget(clear_btn);
    buttons->addWidget(csv_btn);
    buttons->addWidget(pdf_btn);
    column->addLayout(buttons);
    on_click(w_.start, this, "start_discovery_scan", [this] { start_discovery_scan(); });
    on_click(clear_btn, this, "clear_discovery_results", [this] { clear_discovery_results(); });
    on_click(csv_btn, this, "export_discovery_csv_ui", [this] { export_discovery_csv_ui(); });
    on_click(pdf_btn, this, "export_discovery_pdf_ui", [this] { export_discovery_pdf_ui(); });
}

void DiscoveryPanel::add_history_buttons(QVBoxLayout* column) {
    auto* buttons = new QHBoxLayout;
    auto* save = make_button("Save Scan...", palette::NEUTRAL);
    save->setObjectName("save_scan_button");
    save->setToolTip("Save the scan shown as a JSON document, to open or compare with later");
    auto* open = make_button("Open Scan...", palette::NEUTRAL);
    open->setObjectName("open_scan_button");
    open->setToolTip("Show a saved scan in the list, the table and the topology");
    auto* compare = make_button("Compare with...", palette::NEUTRAL);
    compare->setObjectName("compare_scan_button");
    compare->setToolTip(
        "Mark each host of the scan shown as new, gone or changed against a saved scan");
    buttons->addWidget(save);
    buttons->addWidget(open);
    buttons->addWidget(compare);
    column->addLayout(buttons);
    on_click(save, this, "save_scan_ui", [this] { save_scan_ui(); });
    on_click(open, this, "open_scan_ui", [this] { open_scan_ui(); });
    on_click(compare, this, "compare_scan_ui", [this] { compare_scan_ui(); });
}

void DiscoveryPanel::add_progress(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    w_.progress = new QProgressBar;
    w_.progress->setObjectName("scan_progress");
    w_.progress->setRange(0, 1);
    w_.progress->setValue(0);
    w_.progress->setTextVisible(false);
    w_.progress->setFixedHeight(w_.start->sizeHint().height() / 2);
    w_.stop = make_button("Stop Scan", palette::DESTRUCTIVE);
    w_.stop->setObjectName("stop_scan_button");
    w_.stop->setToolTip("Stop the scan (Escape); the hosts found so far stay listed");
    w_.stop->setEnabled(false);
    row->addWidget(w_.progress, 1);
    row->addWidget(w_.stop);
    column->addLayout(row);
    w_.status = new QLabel("Ready.");
    w_.status->setObjectName("scan_status");
    w_.status->setWordWrap(true);
    w_.status->setStyleSheet(QString("color: %1;").arg(palette::SECONDARY_TEXT));
    column->addWidget(w_.status);
    on_click(w_.stop, this, "stop", [this] { stop(); });
}

QWidget* DiscoveryPanel::build_host_list() {
    w_.list = make_terminal_list("discovery_listbox");
    w_.list->setMinimumHeight(12 * w_.list->fontMetrics().height());
    w_.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w_.list->viewport()->installEventFilter(new LeftDoubleClickOnly(w_.list));
    w_.list->installEventFilter(new EnterOpens(w_.list, [this](int row) {
        guarded_slot("on_discovery_double_click",
                     [this, row] { on_discovery_double_click(row); })();
    }));
    connect(w_.list, &QListWidget::itemDoubleClicked, this,
            guarded_slot("on_discovery_double_click", [this](QListWidgetItem* item) {
                on_discovery_double_click(w_.list->row(item));
            }));
    w_.list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w_.list, &QListWidget::customContextMenuRequested, this,
            guarded_slot("host menu", [this](const QPoint& at) { show_list_menu(at); }));
    return w_.list;
}

QWidget* DiscoveryPanel::build_views() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    w_.shown_scan = new QLabel;
    w_.shown_scan->setObjectName("shown_scan_label");
    w_.shown_scan->setWordWrap(true);
    w_.shown_scan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    w_.shown_scan->hide();
    layout->addWidget(w_.shown_scan);
    w_.views = new QTabWidget;
    w_.views->setObjectName("discovery_views");
    layout->addWidget(w_.views, 1);
    w_.topology = new TopologyView;
    w_.table = new HostTable;
    w_.views->addTab(w_.topology, "Topology");
    w_.views->addTab(w_.table, "Hosts");
    w_.table->on_activated = [this](const HostRecord& host) {
        guarded_slot("on_discovery_double_click", [this, &host] { show_details_of(host.ip); })();
    };
    w_.table->on_menu = [this](const HostRecord& host, const QPoint& where) {
        guarded_slot("host menu", [this, &host, &where] { show_host_menu(host, where); })();
    };
    return box;
}

void DiscoveryPanel::sync_discovery_settings() {
    const std::string target = w_.target->text().toStdString();
    const std::string timeout = w_.timeout->text().toStdString();
    const std::string community = w_.snmp_community->text().toStdString();
    const std::string version = w_.snmp_version->currentText().toStdString();
    settings_.update([&](DiscoverySettings::Values& v) {
        v.target = target;
        v.timeout_text = timeout;
        v.prescan = w_.use_mdns_arp->isChecked();
        v.dns_names = v.netbios_names = w_.names->isChecked();
        v.ipv6_neighbours = w_.ipv6_neighbours->isChecked();
        v.fast_sweep = w_.fast_sweep->isChecked();
        v.probe_ports = w_.probe_ports->isChecked();
        v.snmp_auto = w_.snmp_auto->isChecked();
        v.community = community;
        v.version = version;
    });
}
