/*
 * Writes the counters of a scheduled scanner as a Prometheus page, reading the atomics that
 * run_ended() and failed() add to.
 */
#include "metrics/scanner_metrics.h"

#include "metrics/exposition.h"

namespace {
// Indexed by ScanCounters::Reason, so the order must be that of the enum; a new reason needs a
// name here and a larger failures_ as well.
constexpr const char* REASON_NAMES[] = {"sweep", "save", "report", "mail"};
}  // namespace

std::string ScanCounters::text(std::string_view site) const {
    Exposition page;
    page.family("norvane_scan_runs_total", "counter",
                "Scheduled runs that ended, completed or failed, since the scanner started.");
    // Relaxed loads do for counters that guard no other data. Each value is whole, but a page made
    // during an update may show one counter already raised and another not yet.
    page.sample("norvane_scan_runs_total", {{"site", site}},
                static_cast<double>(runs_.load(std::memory_order_relaxed)));
    page.family("norvane_scan_failures_total", "counter",
                "Failures of scheduled runs since the scanner started, by where they happened.");
    for (std::size_t i = 0; i < std::size(REASON_NAMES); ++i)
        page.sample("norvane_scan_failures_total", {{"site", site}, {"reason", REASON_NAMES[i]}},
                    static_cast<double>(failures_[i].load(std::memory_order_relaxed)));
    return page.take();
}
