#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The report files a scheduled scanner writes run after run from one name. A name with "{ts}" in
// it makes a file per run, the run's UTC time ("20261218_041500") in place of "{ts}" (and "_2",
// "_3", ... before the extension when that name is taken); with `keep`, only the newest `keep` of
// them stay. A name without "{ts}" is the same file, replaced at each run.
class ReportSeries {
  public:
    explicit ReportSeries(std::string pattern, std::optional<int> keep = std::nullopt);

    bool per_run() const { return stamped_; }
    // The file for a run that ended at `when`.
    std::string name_for(std::chrono::system_clock::time_point when) const;
    // Removes the oldest files of the series beyond `keep`, never `spare` (the run's own);
    // the reasons of removals that failed.
    std::vector<std::string> prune(const std::string& spare) const;

  private:
    std::string prefix_;  // the name before "{ts}" (all of it without one)
    std::string suffix_;  // after it
    bool stamped_ = false;
    std::optional<int> keep_;
};
