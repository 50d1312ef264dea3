#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/stop_event.h"
#include "common/worker_thread.h"
#include "discovery/completed_scan.h"
#include "discovery/discovery_engine.h"
#include "discovery/fast_discovery.h"
#include "discovery/host_record.h"
#include "scheduler/emailer.h"
#include "scheduler/run_history.h"

// What the scheduler reads of the program around it.
struct SchedulerHost {
    const DiscoverySettings& settings;  // the Discovery panel, as workers read it
    ScanMaps last_maps;                 // MACs and mDNS names of the last interactive scan
    DiscoveryProbes probes = DiscoveryProbes::real();
    std::string reports_dir = "reports";
    // The clock that stamps report names; tests fix it.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    ThreadStarter start_thread;  // the system's threads when empty
    // Told of every scan that ran to its end (not stopped, not refused by the system), on the
    // thread that ran it; may be empty.
    std::function<void(const CompletedScan&)> completed;
    // How a run with the settings' fast sweep paces and probes (on_host is not used).
    FastScanOptions fast;
    // Told of every scan the system refused (not one probe could be sent), with the reason, on
    // the thread that ran it; may be empty.
    std::function<void(const std::string&)> refused = nullptr;
    // Told when a run of the schedule begins (true) and when it has ended, however it ended
    // (false), on the thread that runs it; may be empty.
    std::function<void(bool)> scanning = nullptr;
};

// Scans the Discovery panel's range headless, at an interval or once on request, writes the
// reports into the reports folder and can mail the first. Every line goes to the logger.
class SchedulerManager {
  public:
    using Logger = std::function<void(const std::string&)>;

    struct Config {
        int interval_minutes = 60;
        // "csv", "pdf" or "both"; "none" leaves the reports (and their mail) to `completed`.
        std::string export_format = "csv";
        bool email_on_complete = false;
        bool mail_only_changes = false;  // no mail for a run that changed nothing
        std::string email_from;
        std::vector<std::string> email_to;
    };

    // `ca_file` goes to the mailer (tests only).
    SchedulerManager(SchedulerHost host, Logger logger, std::string ca_file = {});
    ~SchedulerManager();
    SchedulerManager(const SchedulerManager&) = delete;
    SchedulerManager& operator=(const SchedulerManager&) = delete;

    void configure(int interval_minutes = 60, const std::string& export_format = "csv",
                   bool email_on_complete = false, const std::string& email_from = "",
                   const std::optional<std::vector<std::string>>& email_to = std::nullopt);
    // The sender and recipients, as the SMTP settings give them.
    void set_mail_addresses(const std::string& email_from,
                            const std::vector<std::string>& email_to);
    // Whether a run whose hosts are those of the run before (no host new, gone or changed) is
    // mailed.
    void set_mail_only_changes(bool on);
    Config config() const;

    void start();
    void stop();
    bool enabled() const;
    // True when every loop thread and every Run Now has ended within `timeout`.
    bool wait_for_loop(std::chrono::milliseconds timeout) const;

    // One "Run Now": a headless scan, the CSV (and the PDF when the last start asked for
    // one), mailed when the panel's "Email on complete" is ticked at that moment. A stop of the
    // running scheduler ends it, also one begun before that scheduler started. The manager waits
    // for it before it goes.
    void run_now();

    // One headless scan: empty when it was stopped before any host or found none.
    std::vector<HostRecord> _run_headless_scan(std::shared_ptr<const StopEvent> stop);

    Emailer emailer;

  private:
    RunHistory history_;  // the previous run's hosts, for each mail's changes
    // The run's note against the run before it (kept for the next, unless it was stopped),
    // logged when there is one.
    RunHistory::Note note_run(const std::vector<HostRecord>& records, const StopEvent& stop);
    // Mails a run's first report with its changes, unless the configuration says a run that
    // changed nothing goes unmailed; false when the send failed.
    bool mail_run(const Config& cfg, const std::string& stamp, const std::string& report,
                  const RunHistory::Note& note);
    // The scan of _run_headless_scan; `complete` when it ran to its end (not aborted for its
    // range, not stopped, not refused by the system).
    struct HeadlessScan {
        CompletedScan scan;
        bool complete = false;
    };
    HeadlessScan run_scan(const std::shared_ptr<const StopEvent>& stop);
    // The hosts up by the engine the settings choose, with what each engine learns of them;
    // the reason when not one probe could be sent.
    Result<std::vector<HostRecord>> classic_sweep(const std::vector<std::string>& ips,
                                                  const StopEvent& stop);
    Result<std::vector<HostRecord>> fast_sweep(const std::vector<std::string>& ips,
                                               const StopEvent& stop);

    // Counts one Run Now in progress and keeps its stop event for `stop`.
    class RunNowScope;

    void _run_loop(std::shared_ptr<const StopEvent> stop);
    // The current stop event and every one a Run Now in progress holds.
    std::vector<std::shared_ptr<StopEvent>> stops_in_use_locked() const;
    // Sets each of them.
    void stop_everything();
    std::shared_ptr<StopEvent> current_stop() const;
    // Free names "{reports}/discovery_{ts}[_N]" for this run's CSV and PDF.
    std::string report_base(const std::string& stamp);

    SchedulerHost host_;
    Logger log_;
    mutable std::mutex mutex_;
    Config config_;
    bool enabled_ = false;
    std::shared_ptr<StopEvent> stop_event_;  // shared by the loop and every Run Now
    WorkerThread thread_;                    // the loop of the last start
    std::vector<WorkerThread> loops_;        // every loop that may still run
    // Run Now calls in progress and the stop events they hold.
    std::vector<std::shared_ptr<StopEvent>> run_now_stops_;
    mutable std::condition_variable run_now_ended_;
    std::set<std::string> names_taken_;
    std::atomic<bool> fast_notice_said_{false};  // why the fast sweep fell back, said once
};
