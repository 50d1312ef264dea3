// The Discovery panel's scans over time: a scan saved, a saved one opened, two compared.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <unordered_map>

#include "app/dialogs.h"
#include "common/input_file.h"
#include "common/json_writer.h"
#include "common/output_file.h"
#include "common/text.h"
#include "common/time_format.h"
#include "core/constants.h"
#include "discovery/scan_compare.h"
#include "discovery/scan_document.h"
#include "discovery/ui/discovery_panel.h"
#include "discovery/ui/host_table.h"

namespace {

const QString SCAN_FILTER = "Scan documents (*.json)";

QString reports_dir() {
    return QString::fromUtf8(REPORTS_DIR.data(), static_cast<qsizetype>(REPORTS_DIR.size()));
}

QString scan_title(const ScanSummary& scan) {
    QString title = "Scan of " + QString::fromStdString(display_text(scan.range));
    if (scan.started.time_since_epoch().count() != 0)
        title += ", " + QString::fromStdString(format_time(scan.started, "%Y-%m-%d %H:%M", false));
    return title;
}

// The scan in a file, or the reason it is none; said in a warning box.
std::optional<ScanDocument> read_scan(Dialogs& dialogs, const QString& title, const QString& path) {
    const auto text = read_whole_file(path.toStdString());
    if (!text) {
        dialogs.warn(title, QString::fromStdString(text.error()));
        return std::nullopt;
    }
    auto scan = read_scan_document(*text);
    if (!scan) {
        dialogs.warn(title,
                     QString("'%1' is not a saved scan: %2")
                         .arg(QFileInfo(path).fileName(), QString::fromStdString(scan.error())));
        return std::nullopt;
    }
    return std::move(*scan);
}

}  // namespace

void DiscoveryPanel::show_scan_label(const QString& text) {
    w_.shown_scan->setText(text);
    w_.shown_scan->setVisible(!text.isEmpty());
}

void DiscoveryPanel::save_scan_ui() {
    if (discovered.empty()) {
        shell_.dialogs->warn("Save Scan", "No discovery results to save.");
        return;
    }
    const auto chosen =
        shell_.dialogs->save_file_name("Save Scan", SCAN_FILTER, "json", reports_dir());
    if (!chosen || chosen->isEmpty()) return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty()) path += ".json";
    // Results shown without a scan of this session (planted, or a range never read) take the
    // target field's range.
    ScanSummary summary = shown_;
    if (summary.range.empty()) summary.range = strip(w_.target->text().toStdString());
    const Status saved =
        replace_file(path.toStdString(), json_text(scan_json(summary, discovered)) + "\n",
                     NewFileAccess::Shared);
    if (saved)
        shell_.log("Scan saved: " + path.toStdString());
    else
        shell_.log("Scan save failed: " + saved.error());
}

void DiscoveryPanel::open_scan_ui() {
    if (run_) {
        shell_.dialogs->warn("Open Scan", "A scan is running. Stop it first, then open one.");
        return;
    }
    const auto chosen = shell_.dialogs->open_file_name("Open Scan", SCAN_FILTER, reports_dir());
    if (!chosen || chosen->isEmpty()) return;
    auto scan = read_scan(*shell_.dialogs, "Open Scan", *chosen);
    if (!scan) return;
    const std::size_t n = scan->hosts.size();
    shown_ = scan->summary;
    show_results(std::move(scan->hosts));
    show_scan_label(QString("Opened: %1 (%2), %3 hosts.")
                        .arg(scan_title(shown_), QFileInfo(*chosen).fileName())
                        .arg(n));
    w_.status->setText(w_.shown_scan->text());
    shell_.log("Scan opened: " + chosen->toStdString() + ": " + std::to_string(n) + " hosts.");
}

void DiscoveryPanel::compare_scan_ui() {
    if (run_) {
        shell_.dialogs->warn("Compare", "A scan is running. Compare once it has ended.");
        return;
    }
    if (discovered.empty()) {
        shell_.dialogs->warn("Compare", "No scan to compare: run or open one first.");
        return;
    }
    const auto chosen = shell_.dialogs->open_file_name("Compare with", SCAN_FILTER, reports_dir());
    if (!chosen || chosen->isEmpty()) return;
    const auto earlier = read_scan(*shell_.dialogs, "Compare", *chosen);
    if (!earlier) return;
    const auto changes = compare_scans(earlier->hosts, discovered);
    std::unordered_map<std::string, const HostRecord*> earlier_host;
    for (const auto& h : earlier->hosts) earlier_host.emplace(h.ip, &h);
    std::vector<std::pair<std::string, QString>> marks;
    std::vector<HostRecord> gone;
    for (const auto& c : changes) {
        switch (c.kind) {
            case HostChange::Kind::New:
                marks.emplace_back(c.ip, "new");
                break;
            case HostChange::Kind::Gone:
                marks.emplace_back(c.ip, "gone");
                gone.push_back(*earlier_host.at(c.ip));
                break;
            case HostChange::Kind::Changed: {
                QStringList what;
                for (const auto& w : c.what) what << QString::fromStdString(w);
                marks.emplace_back(c.ip, "changed: " + what.join("; "));
                break;
            }
        }
    }
    w_.table->model()->mark_changes(marks, std::move(gone));
    w_.table->show_changes(true);
    w_.views->setCurrentWidget(w_.table);
    const std::string summary = change_summary(changes, earlier->hosts, discovered);
    show_scan_label(QString("Compared with %1 (%2): %3")
                        .arg(scan_title(earlier->summary), QFileInfo(*chosen).fileName(),
                             QString::fromStdString(summary)));
    shell_.log("Compared with " + chosen->toStdString() + ": " + summary);
    for (const auto& line : change_lines(changes)) shell_.log(line);
}
