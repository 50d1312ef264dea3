#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

#include "app/norvane.h"
#include "common/diagnostic_log.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_report.h"
#include "discovery/fast_discovery.h"
#include "discovery/mac_vendors.h"
#include "discovery/range_parser.h"
#include "discovery/ui/topology_view.h"

namespace {
constexpr std::size_t ASK_ABOVE = 1024;

QString with_suffix(QString path, const char* suffix) {
    if (QFileInfo(path).suffix().isEmpty()) path += QString(".") + suffix;
    return path;
}
}  // namespace

void Norvane::start_discovery_scan() {
    const std::string target = strip(discovery_target->text().toStdString());
    if (target.empty()) {
        dialogs().warn("Input", "Please enter a target range (CIDR or range).");
        return;
    }
    const RangeResult range = parse_target_range_checked(target);
    if (range.addresses.empty()) {
        const QString hint = "Try CIDR (192.168.1.0/24) or range (192.168.1.1-254).";
        dialogs().warn("Input", range.unreadable
                                    ? "Could not parse the target range. " + hint
                                    : QString::fromStdString(range.reason) + "\n\n" + hint);
        return;
    }
    const std::size_t n = range.addresses.size();
    if (n > ASK_ABOVE &&
        !dialogs().ask_yes_no("Large range",
                              QString("You are scanning %1 addresses. Continue?").arg(n)))
        return;
    discovery_listbox->clear();
    discovered.clear();
    discovery_stop.clear();
    if (start_worker([this, ips = range.addresses] { _discovery_worker(ips); }, &discovery_thread,
                     "Discovery error", "start_discovery_scan failed"))
        update_log("Discovery started: " + std::to_string(n) + " addresses.");
}

void Norvane::_discovery_worker(const std::vector<std::string>& ips) {
    DiscoveryContext ctx{discovery_settings,
                         discovery_stop,
                         {last_maps_lock, _last_arp_map, _last_mdns_map},
                         [this](const std::string& line) { update_log(line); },
                         [this](std::function<void()> task) { post(std::move(task)); },
                         [this](const std::string& line) {
                             discovery_listbox->addItem(QString::fromStdString(line));
                         },
                         [this](std::vector<HostRecord> results) {
                             discovered = std::move(results);
                             update_log("Discovery complete. " + std::to_string(discovered.size()) +
                                        " hosts found.");
                             _show_vendors();
                             _draw_topology();
                         },
                         capabilities().has_packet_capture,
                         capabilities().has_snmp};
    if (!ctx.settings.get().fast_sweep) {
        if (const Status looked = discovery_worker(ips, ctx); !looked)
            update_log("Discovery error: " + looked.error());
        return;
    }
    const auto engine = fast_discovery_worker(
        ips, ctx, FastScanOptions{}, [this](const std::string& line) { update_log(line); });
    if (!engine) update_log("Discovery error: " + engine.error());
}

void Norvane::_show_vendors() {
    bool any_mac = false;
    for (std::size_t i = 0; i < discovered.size(); ++i) {
        any_mac = any_mac || discovered[i].mac;
        QListWidgetItem* item = discovery_listbox->item(static_cast<int>(i));
        if (item && discovered[i].vendor)
            item->setToolTip(QString::fromStdString(*discovered[i].vendor));
    }
    // Without the IEEE registries MACs go unnamed: said once a run.
    static bool said = false;
    if (const auto& vendors = MacVendors::shared(); any_mac && !vendors && !said) {
        said = true;
        update_log("MAC vendors are not named: " + vendors.error() +
                   "; install the package ieee-data.");
    }
}

void Norvane::clear_discovery_results() {
    discovery_listbox->clear();
    discovered.clear();
    _draw_topology();
}

void Norvane::on_discovery_double_click(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= discovered.size()) return;
    const HostRecord& h = discovered[static_cast<std::size_t>(row)];
    QStringList lines{
        QString::fromStdString("IP: " + h.ip), QString("Alive: ") + (h.alive ? "True" : "False"),
        QString::fromStdString("Open ports: " + (h.ports.empty() ? "-" : ports_text(h.ports)))};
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
    dialogs().inform("Host details", lines.join("\n"));
}

void Norvane::export_discovery_csv_ui() {
    if (discovered.empty()) {
        dialogs().warn("Export", "No discovery results to export.");
        return;
    }
    const auto chosen =
        dialogs().save_file_name("Export Discovery CSV", "CSV (*.csv)", "csv",
                                 QString::fromUtf8(CSV_LOG_DIR.data(), CSV_LOG_DIR.size()));
    if (!chosen || chosen->isEmpty()) return;
    const QString path = with_suffix(*chosen, "csv");
    if (export_discovery_csv(path.toStdString(), discovered))
        update_log("Discovery CSV exported: " + path.toStdString());
    else
        update_log("Discovery CSV export failed.");
}

void Norvane::export_discovery_pdf_ui() {
    if (!capabilities().has_pdf) {
        dialogs().warn(
            "Export PDF",
            "PDF export needs the PDF writer library (libharu), which is not installed.");
        return;
    }
    if (discovered.empty()) {
        dialogs().warn("Export", "No discovery results to export.");
        return;
    }
    const auto chosen =
        dialogs().save_file_name("Export Discovery PDF", "PDF (*.pdf)", "pdf",
                                 QString::fromUtf8(REPORTS_DIR.data(), REPORTS_DIR.size()));
    if (!chosen || chosen->isEmpty()) return;
    const QString path = with_suffix(*chosen, "pdf");
    if (export_discovery_pdf(path.toStdString(), discovered))
        update_log("Discovery PDF exported: " + path.toStdString());
    else
        update_log("Discovery PDF export failed.");
}

void Norvane::_draw_topology() {
    try {
        topo_canvas->draw(discovered);
    } catch (...) {
        diag_log().error("_draw_topology failed");
    }
}
