// The Discovery panel's results: clearing them, a host's details, the exports, the picture.
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>

#include "app/dialogs.h"
#include "common/diagnostic_log.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "discovery/discovery_report.h"
#include "discovery/mac_vendors.h"
#include "discovery/ui/discovery_panel.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"

namespace {
QString with_suffix(QString path, const char* suffix) {
    if (QFileInfo(path).suffix().isEmpty()) path += QString(".") + suffix;
    return path;
}
}  // namespace

void DiscoveryPanel::clear_discovery_results() {
    shown_ = {};
    show_scan_label({});
    w_.list->clear();
    w_.table->model()->clear();
    discovered.clear();
    _draw_topology();
    if (!run_) w_.status->setText("Ready.");
}

std::string DiscoveryPanel::address_at_line(int row) const {
    const QListWidgetItem* item = w_.list->item(row);
    if (!item) return {};
    const QString ip = item->data(ADDRESS_ROLE).toString();
    if (!ip.isEmpty()) return ip.toStdString();
    const std::string line = item->text().toStdString();  // a line made elsewhere
    return line.substr(0, line.find("  "));
}

const HostRecord* DiscoveryPanel::finished_host(const std::string& ip) const {
    for (const auto& h : discovered)
        if (h.ip == ip) return &h;
    return nullptr;
}

const HostRecord* DiscoveryPanel::record_for(const std::string& ip) const {
    const HostRecord* finished = finished_host(ip);
    return finished ? finished : w_.table->model()->find(ip);
}

void DiscoveryPanel::on_discovery_double_click(int row) {
    show_details_of(address_at_line(row));
}

// The details of a finished scan's host, found by its address: never another host's when the
// list and the results disagree. While a scan runs its results are not yet published.
void DiscoveryPanel::show_details_of(const std::string& ip) {
    const HostRecord* found = finished_host(ip);
    if (ip.empty() || !found) return;
    const HostRecord& h = *found;
    QStringList lines{
        QString::fromStdString("IP: " + h.ip), QString("Alive: ") + (h.alive ? "True" : "False"),
        QString::fromStdString("Open ports: " +
                               (h.probed && h.ports.empty() ? "-" : host_ports_text(h)))};
    if (h.snmp) {
        lines << "SNMP:";
        for (const auto& [key, value] : *h.snmp)
            lines << QString::fromStdString("  " + key + ": " +
                                            (value ? display_text(*value) : "None"));
    }
    if (h.mac && !h.mac->empty()) lines << QString::fromStdString("MAC: " + *h.mac);
    if (h.mdns_name && !h.mdns_name->empty())
        lines << QString::fromStdString("mDNS: " + display_text(*h.mdns_name));
    if (h.vendor) lines << QString::fromStdString("Vendor: " + *h.vendor);
    // The names the lines above leave out (mDNS and the sysName have theirs).
    if (h.dns_name && !h.dns_name->empty())
        lines << QString::fromStdString("DNS: " + display_text(*h.dns_name));
    if (h.netbios && !h.netbios->name.empty())
        lines << QString::fromStdString("NetBIOS: " + display_text(h.netbios->name));
    if (h.netbios && !h.netbios->workgroup.empty())
        lines << QString::fromStdString("Workgroup: " + display_text(h.netbios->workgroup));
    if (h.netbios && h.netbios->mac && h.netbios->mac != h.mac)
        lines << QString::fromStdString("MAC (NetBIOS): " + *h.netbios->mac);
    if (const QString change = w_.table->model()->change_of(h.ip); !change.isEmpty())
        lines << "Compared: " + change;
    shell_.dialogs->inform("Host details", lines.join("\n"));
}

void DiscoveryPanel::_show_vendors() {
    bool any_mac = false;
    for (const auto& h : discovered) any_mac = any_mac || h.mac;
    // Without the IEEE registries MACs go unnamed: said once a run.
    static bool said = false;
    if (const auto& vendors = MacVendors::shared(); any_mac && !vendors && !said) {
        said = true;
        shell_.log("MAC vendors are not named: " + vendors.error() +
                   "; install the package ieee-data.");
    }
}

void DiscoveryPanel::export_discovery_csv_ui() {
    export_results("CSV", QString::fromUtf8(CSV_LOG_DIR.data(), CSV_LOG_DIR.size()),
                   export_discovery_csv);
}

namespace {
const QString CSV_REPORT_FILTER = "CSV report (*.csv)";
const QString CSV_ALL_FILTER = "CSV with every field (*.csv)";
}  // namespace

void DiscoveryPanel::export_discovery_pdf_ui() {
    if (!capabilities().has_pdf) {
        shell_.dialogs->warn(
            "Export PDF",
            "PDF export needs the PDF writer library (libharu), which is not installed.");
        return;
    }
    export_results("PDF", QString::fromUtf8(REPORTS_DIR.data(), REPORTS_DIR.size()),
                   export_discovery_pdf);
}

// The results into a file the user names ("Export Discovery {kind}", one file type, its
// suffix added when the name has none), and a line saying how it went.
void DiscoveryPanel::export_results(const QString& kind, const QString& start_dir,
                                    Status (*write)(const std::string& path,
                                                    const std::vector<HostRecord>& hosts)) {
    if (discovered.empty()) {
        shell_.dialogs->warn("Export", "No discovery results to export.");
        return;
    }
    const QString suffix = kind.toLower();
    // The CSV in two forms: the report's columns, which other programs read, or every field.
    const bool csv = write == export_discovery_csv;
    const QString filter =
        csv ? CSV_REPORT_FILTER + ";;" + CSV_ALL_FILTER : QString("%1 (*.%2)").arg(kind, suffix);
    QString chosen_filter;
    const auto chosen = shell_.dialogs->save_file_name("Export Discovery " + kind, filter, suffix,
                                                       start_dir, &chosen_filter);
    if (!chosen || chosen->isEmpty()) return;
    if (csv && chosen_filter == CSV_ALL_FILTER) write = export_discovery_csv_all;
    const QString path = with_suffix(*chosen, suffix.toLatin1().constData());
    if (write(path.toStdString(), discovered))
        shell_.log("Discovery " + kind.toStdString() + " exported: " + path.toStdString());
    else
        shell_.log("Discovery " + kind.toStdString() + " export failed.");
}

void DiscoveryPanel::_draw_topology() {
    try {
        w_.topology->draw(discovered);
    } catch (...) {
        diag_log().error("_draw_topology failed");
    }
}
