#include "cli/site_metrics.h"

#include <filesystem>

#include "common/output_file.h"
#include "common/platform.h"
#include "common/text.h"
#include "core/constants.h"
#include "metrics/scan_metrics.h"
#include "metrics/site_identity.h"

Result<std::unique_ptr<SiteMetrics>> SiteMetrics::open(const std::string& site,
                                                       std::vector<std::string> range_addresses,
                                                       std::chrono::minutes forget_after) {
    std::unique_ptr<SiteMetrics> metrics(new SiteMetrics);
    metrics->site_ = site;
    metrics->path_ =
        std::string(SCAN_STATE_DIR) + (platform::is_windows ? "\\" : "/") + site_file_name(site);
    metrics->range_addresses_ = std::move(range_addresses);
    metrics->forget_after_ = forget_after;
    auto loaded = load_site_state(metrics->path_, site);
    if (!loaded) return loaded.failure();
    metrics->state_ = std::move(*loaded);
    return metrics;
}

std::string SiteMetrics::saved_page() const {
    std::lock_guard lock(mutex_);
    return state_ ? scan_metrics_text(*state_) : std::string();
}

SiteMetrics::Folded SiteMetrics::fold(const CompletedScan& run) {
    std::lock_guard lock(mutex_);
    if (!state_) {
        state_.emplace();
        state_->site = site_;
    }
    fold_run(*state_, run, range_addresses_, forget_after_);
    Folded folded{scan_metrics_text(*state_), {}};
    std::error_code ec;
    std::filesystem::create_directories(utf8_path(std::string(SCAN_STATE_DIR)), ec);
    if (ec)
        folded.save_failure =
            "cannot create the folder '" + std::string(SCAN_STATE_DIR) + "': " + ec.message();
    else if (const Status saved =
                 replace_file(path_, site_state_json(*state_), NewFileAccess::Shared);
             !saved)
        folded.save_failure = saved.error();
    return folded;
}
