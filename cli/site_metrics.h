#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "metrics/site_state.h"

// The metrics of the site a scanner watches: its state, kept in the working folder between runs
// and restarts, and the page each completed run makes of it.
class SiteMetrics {
  public:
    // Reads the site's saved state ("scan_state/{site}.json"); a state that cannot be read is
    // moved aside and the site starts anew. The failure when not even that can be done.
    static Result<std::unique_ptr<SiteMetrics>> open(const std::string& site,
                                                     std::vector<std::string> range_addresses,
                                                     std::chrono::minutes forget_after);

    const std::string& site() const { return site_; }
    // The page of the saved state, as the last run before a restart left it; empty when there
    // is none.
    std::string saved_page() const;
    // Folds a completed run in and saves the state: the page, and the reason when the state
    // could not be saved (the page is still right).
    struct Folded {
        std::string page;
        std::string save_failure;
    };
    Folded fold(const CompletedScan& run);

  private:
    SiteMetrics() = default;
    std::string site_, path_;
    std::vector<std::string> range_addresses_;
    std::chrono::minutes forget_after_{0};
    mutable std::mutex mutex_;
    std::optional<SiteState> state_;
};
