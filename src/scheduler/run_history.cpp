/*
 * Compares each recorded run with the one before it, held in memory under a mutex, and words the
 * outcome for the mail.
 */
#include "scheduler/run_history.h"

#include "common/time_format.h"
#include "discovery/scan_compare.h"

RunHistory::Note RunHistory::record(const std::vector<HostRecord>& hosts,
                                    std::chrono::system_clock::time_point ended) {
    std::lock_guard lock(mutex_);
    Note note;
    if (previous_) {
        const auto changes = compare_scans(*previous_, hosts);
        note.first = false;
        note.changed = !changes.empty();
        note.since = previous_end_;
        note.summary = change_summary(changes, *previous_, hosts);
    }
    // Replaced only after the comparison, and on the first run too, so that the next one has
    // something to be compared with.
    previous_ = hosts;
    previous_end_ = format_time(ended, "%Y-%m-%d %H:%M:%S UTC", true);
    return note;
}

std::string RunHistory::mail_body(const std::string& report_line, const Note& note) {
    if (note.first) return report_line;
    return report_line + "\n\nChanges since the run of " + note.since + ": " + note.summary;
}
