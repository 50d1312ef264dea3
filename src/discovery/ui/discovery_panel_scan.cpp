// The Discovery panel's scan: start, stop, progress, the hosts as they come, the finish.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/dialogs.h"
#include "app/theme.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "discovery/fast_discovery.h"
#include "discovery/range_parser.h"
#include "discovery/ui/discovery_panel.h"
#include "discovery/ui/host_table.h"
#include "discovery/ui/topology_view.h"

namespace {
constexpr std::size_t ASK_ABOVE = 1024;

QString seconds_text(std::chrono::steady_clock::duration d) {
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 1) + " s";
}
}  // namespace

void DiscoveryPanel::start_discovery_scan() {
    // One scan at a time: a second one beside it would mix both into one list and one
    // result, and the details of a line would belong to the other scan.
    if (run_) {
        shell_.dialogs->warn("Scan",
                             "A scan is already running. Stop it first (Stop Scan, or Escape in "
                             "this tab), then start the new one.");
        return;
    }
    const std::string target = strip(w_.target->text().toStdString());
    if (target.empty()) {
        shell_.dialogs->warn("Input", "Please enter a target range (CIDR or range).");
        return;
    }
    const RangeResult range = parse_target_range_checked(target);
    // An IPv6 link lists no addresses: its neighbours are asked for instead.
    if (range.addresses.empty() && !ipv6_link_target(target)) {
        QString text =
            "Could not parse the target range. Try CIDR (192.168.1.0/24) or range "
            "(192.168.1.1-254).";
        if (!range.unreadable && !range.reason.empty())
            text += "\n\n" + QString::fromStdString(range.reason);
        shell_.dialogs->warn("Input", text);
        return;
    }
    const std::size_t n = range.addresses.size();
    if (n > ASK_ABOVE &&
        !shell_.dialogs->ask_yes_no("Large range",
                                    QString("You are scanning %1 addresses. Continue?").arg(n)))
        return;
    w_.list->clear();
    w_.table->model()->clear();
    discovered.clear();
    discovery_stop.clear();
    auto run = std::make_shared<Run>();
    run->progress.to_sweep = n;
    run->summary.range = target;
    run->summary.started = std::chrono::system_clock::now();
    run->summary.engine = settings_.get().fast_sweep ? "fast" : "classic (ping program)";
    if (!shell_.start_worker([this, ips = range.addresses, run] { _discovery_worker(ips, run); },
                             &discovery_thread, "Discovery error", "start_discovery_scan failed"))
        return;
    run_ = run;
    show_scan_label({});
    show_scanning(true);
    shell_.log(n == 0 ? "Discovery started: the IPv6 neighbours of the link " + target + "."
                      : "Discovery started: " + std::to_string(n) + " addresses.");
}

void DiscoveryPanel::stop() {
    if (!run_ || run_->stop_asked) return;
    run_->stop_asked = true;
    discovery_stop.set();
    w_.status->setText("Stopping: the host in hand is finished first...");
}

void DiscoveryPanel::_discovery_worker(const std::vector<std::string>& ips,
                                       std::shared_ptr<Run> run) {
    DiscoveryContext ctx{
        settings_,
        discovery_stop,
        last_maps_,
        shell_.log,
        shell_.post,
        [this](const HostRecord& host) { show_host(host); },
        [this](std::vector<HostRecord> results) { finish_scan(std::move(results)); },
        capabilities().has_packet_capture,
        capabilities().has_snmp,
        shell_.probes};
    // The run's counts, kept alive by the pingers a stopped scan leaves running.
    ctx.progress = std::shared_ptr<ScanProgress>(run, &run->progress);
    ctx.report_unprobed_after_stop = true;  // a stop keeps every host found
    Status looked;
    std::string engine = "classic (ping program)";
    if (!ctx.settings.get().fast_sweep) {
        looked = discovery_worker(ips, ctx);
    } else {
        const auto swept = fast_discovery_worker(ips, ctx, FastScanOptions{}, shell_.log);
        if (!swept) looked = Failure{swept.error()};
        if (swept) engine = *swept;
    }
    if (!looked) shell_.log("Discovery error: " + looked.error());
    // After the finish, in the order posted: the scan is over also when the engine gave up
    // before its finish.
    shell_.post([this, run, failed = !looked, engine] {
        if (shown_.started == run->summary.started) shown_.engine = engine;
        if (run_ != run) return;
        run_.reset();
        show_scanning(false);
        if (failed) w_.status->setText("The scan could not run: see the output log.");
    });
}

void DiscoveryPanel::show_host(const HostRecord& host) {
    auto* item = new QListWidgetItem(QString::fromStdString(host_list_line(host)));
    item->setData(ADDRESS_ROLE, QString::fromStdString(host.ip));
    if (host.vendor) item->setToolTip(QString::fromStdString(*host.vendor));
    w_.list->addItem(item);
    w_.table->model()->add(host);
}

void DiscoveryPanel::finish_scan(std::vector<HostRecord> results) {
    const std::string done =
        "Discovery complete. " + std::to_string(results.size()) + " hosts found.";
    shell_.log(done);
    show_results(std::move(results));
    QString status = QString::fromStdString(done);
    if (run_) {
        shown_ = run_->summary;
        shown_.ended = std::chrono::system_clock::now();
        std::size_t unprobed = 0;
        for (const auto& h : discovered) unprobed += h.probed ? 0 : 1;
        if (run_->stop_asked)
            status += QString(" Stopped after %1")
                          .arg(seconds_text(std::chrono::steady_clock::now() - run_->started));
        else
            status += QString(" (%1)").arg(
                seconds_text(std::chrono::steady_clock::now() - run_->started));
        if (unprobed > 0) status += QString("; %1 not probed").arg(unprobed);
        if (run_->stop_asked) status += ".";
    }
    run_.reset();
    show_scanning(false);
    w_.status->setText(status);
}

void DiscoveryPanel::show_results(std::vector<HostRecord> results) {
    discovered = std::move(results);
    // The list, the table and the topology show exactly the results, in their order (the
    // list's lines came in that order unless it was cleared meanwhile).
    bool list_matches = w_.list->count() == static_cast<int>(discovered.size());
    for (int i = 0; list_matches && i < w_.list->count(); ++i)
        list_matches = address_at_line(i) == discovered[static_cast<std::size_t>(i)].ip &&
                       w_.list->item(i)->text().toStdString() ==
                           host_list_line(discovered[static_cast<std::size_t>(i)]);
    if (!list_matches) {
        w_.list->clear();
        for (const auto& host : discovered) show_host(host);
    }
    for (int i = 0; i < w_.list->count(); ++i)  // the vendor, known once the scan ends
        if (const auto& vendor = discovered[static_cast<std::size_t>(i)].vendor)
            w_.list->item(i)->setToolTip(QString::fromStdString(*vendor));
    w_.table->model()->reset(discovered);
    w_.table->show_changes(false);
    _show_vendors();
    _draw_topology();
}

void DiscoveryPanel::show_scanning(bool on) {
    w_.start->setEnabled(!on);
    w_.start->setText(on ? "Scanning..." : "Start Scan");
    w_.stop->setEnabled(on);
    w_.topology->set_note(on ? "Scan running: the picture shows the previous scan until it ends."
                             : QString());
    if (on) {
        w_.progress->setRange(0, 0);  // busy until the first counts
        progress_timer_->start();
        show_progress();
    } else {
        progress_timer_->stop();
        w_.progress->setRange(0, 1);
        w_.progress->setValue(discovered.empty() ? 0 : 1);
    }
}

void DiscoveryPanel::show_progress() {
    if (!run_) return;
    const ScanProgress& p = run_->progress;
    const std::size_t to_sweep = p.to_sweep, swept = p.swept, up = p.up, probed = p.probed;
    const QString elapsed = seconds_text(std::chrono::steady_clock::now() - run_->started);
    QString phase;
    if (run_->stop_asked) {
        phase = "Stopping (the host in hand is finished first)";
    } else if (swept < to_sweep) {
        phase = swept == 0 ? "Starting (pre-scan)" : "Sweeping";
        w_.progress->setRange(0, static_cast<int>(to_sweep));
        w_.progress->setValue(static_cast<int>(swept));
    } else {
        phase = "Probing the hosts found";
        w_.progress->setRange(0, static_cast<int>(std::max<std::size_t>(up, 1)));
        w_.progress->setValue(static_cast<int>(probed));
    }
    w_.status->setText(
        QString("%1: %2, %3").arg(phase, QString::fromStdString(scan_progress_text(p)), elapsed));
}
