#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/host_record.h"

// The hosts of a series' previous run, so each scheduled run can say what changed since: its
// mail adds the changes to the report's line, and can be left out when nothing changed.
class RunHistory {
  public:
    struct Note {
        bool first = true;    // no run before this one to compare with
        bool changed = true;  // a host appeared, vanished or changed (always for the first)
        std::string since;    // the previous run's end, UTC ("2027-01-05 03:10 UTC")
        std::string summary;  // "2 new devices: ...; 1 gone: ..."; empty for the first run
    };

    // Compares a completed run with the one before and keeps it for the next. Any thread.
    Note record(const std::vector<HostRecord>& hosts, std::chrono::system_clock::time_point ended);

    // The mail's text: `report_line`, then a blank line and "Changes since the run of {since}:
    // {summary}" (nothing more for the first run).
    static std::string mail_body(const std::string& report_line, const Note& note);

  private:
    std::mutex mutex_;
    std::optional<std::vector<HostRecord>> previous_;
    std::string previous_end_;
};
