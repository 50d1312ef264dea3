#pragma once

#include <atomic>
#include <string>
#include <string_view>

// What a scheduled scanner counts of its runs since it started, read at each scrape.
class ScanCounters {
  public:
    // Where a run failed, as norvane_scan_failures_total's `reason` names it: the sweep could
    // not look at the network, the metrics or the site's state could not be saved, a report
    // could not be written, the report could not be mailed.
    enum class Reason { Sweep, Save, Report, Mail };

    // A run that ended, completed or failed (not one stopped by the user).
    void run_ended() { runs_.fetch_add(1, std::memory_order_relaxed); }
    void failed(Reason reason) {
        failures_[static_cast<int>(reason)].fetch_add(1, std::memory_order_relaxed);
    }

    // norvane_scan_runs_total{site} and norvane_scan_failures_total{site,reason}, every reason
    // listed from the start (so that increase() sees the first failure).
    std::string text(std::string_view site) const;

  private:
    std::atomic<unsigned long long> runs_{0};
    std::atomic<unsigned long long> failures_[4] = {};
};
