#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "discovery/scan_progress.h"

// Standard error of a scan: notices as whole lines from any thread and, on a terminal, one
// progress line kept under them ("Swept 120/256 addresses, 5 up, 3/5 probed"), redrawn a few
// times a second. Quiet: no notices and no progress; warnings always.
class StatusLine {
  public:
    StatusLine(std::ostream& err, bool terminal, bool quiet);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void notice(const std::string& line);   // dropped when quiet
    void warning(const std::string& line);  // "norvane-cli: {line}", always
    // Lines shown whatever -q says, as given: results that cannot go to standard output (a
    // document is there), failures told by the mailer or the schedule.
    void say(const std::string& lines);
    // Draws `progress` until `finish` (terminal only, not when quiet). `progress` must outlive
    // the drawing.
    void follow(const ScanProgress& progress);
    void finish();  // the progress line goes away

    static std::string progress_text(const ScanProgress& progress);

  private:
    void write_line(const std::string& line);
    void redraw();  // with the lock held
    void wipe();    // the progress line blanked, the cursor at its start; with the lock held
    std::ostream& err_;
    const bool terminal_, quiet_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const ScanProgress* progress_ = nullptr;
    std::string shown_;  // the progress text on the screen now
    bool finishing_ = false;
    std::thread drawer_;
};
