/*
 * Runs headless discovery scans, on a loop thread at an interval or on the caller's thread through
 * run_now, and turns the hosts found into report files and mails. When reports are due, both ways
 * go through _run_headless_scan, report_base, write_report, note_run and mail_run in that order,
 * and they share the configuration, the history and the report names. mutex_ guards the
 * configuration, the loop threads and the stop events, and is let go before a scan, a join or a
 * log line. start makes a new stop event; stop sets it along with those held by Run Now calls, and
 * the sweeps watch it.
 */
#include "scheduler/scheduler_manager.h"

#include <algorithm>
#include <filesystem>

#include "common/diagnostic_log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/time_format.h"
#include "core/capabilities.h"
#include "discovery/discovery_report.h"
#include "discovery/ping_sweep.h"
#include "discovery/probes.h"
#include "discovery/range_parser.h"

using namespace std::chrono_literals;

namespace {

// The loop sleeps in slices of this length and counts six of them to a minute, so the factor in
// _run_loop has to change with it.
constexpr auto TICK = 10s;
// How long stop waits for the loop to end. A loop that needs longer goes on by itself until it
// sees its event, and stays in loops_ for the destructor.
constexpr auto STOP_WAIT = 2s;
const char* const REPORT_SUBJECT = "Norvane Report ";
const char* const REPORT_BODY = "Attached discovery report.";

bool wants_csv(const std::string& format) {
    return format == "csv" || format == "both";
}
bool wants_pdf(const std::string& format) {
    return format == "pdf" || format == "both";
}

// Writes one report. A write that failed (its writer left the reason in the diagnostic log)
// leaves no part of a file behind, so that mailing it fails plainly on the missing file.
void write_report(const std::string& path, const std::vector<HostRecord>& records, bool pdf) {
    const Status written =
        pdf ? export_discovery_pdf(path, records) : export_discovery_csv(path, records);
    if (written) return;
    std::error_code ec;
    std::filesystem::remove(utf8_path(path), ec);
}

}  // namespace

// emailer is declared before log_ and so is built first: it copies the logger, which is moved from
// only afterwards. An empty logger becomes a function that does nothing, so log_ can be called
// without a check.
SchedulerManager::SchedulerManager(SchedulerHost host, Logger logger, std::string ca_file)
    : emailer(logger, std::move(ca_file)),
      host_(std::move(host)),
      log_(logger ? std::move(logger) : [](const std::string&) {}),
      stop_event_(std::make_shared<StopEvent>()) {}

// Lists a Run Now's stop event for as long as the call lasts and takes it out on every way out, an
// exception included. wait_for_loop reads an empty list as no Run Now being left.
class SchedulerManager::RunNowScope {
  public:
    RunNowScope(SchedulerManager& manager, std::shared_ptr<StopEvent> stop)
        : manager_(manager), stop_(std::move(stop)) {
        std::lock_guard lock(manager_.mutex_);
        manager_.run_now_stops_.push_back(stop_);
    }
    // Told under the lock: a manager waiting to go cannot see the end and go before this
    // scope is done with it.
    ~RunNowScope() {
        std::lock_guard lock(manager_.mutex_);
        auto& stops = manager_.run_now_stops_;
        // Two Run Now calls may hold the same event, which is then listed twice. Only one entry
        // goes here, so the other call still counts as running.
        stops.erase(std::find(stops.begin(), stops.end(), stop_));
        manager_.run_now_ended_.notify_all();
    }
    RunNowScope(const RunNowScope&) = delete;
    RunNowScope& operator=(const RunNowScope&) = delete;

  private:
    SchedulerManager& manager_;
    std::shared_ptr<StopEvent> stop_;
};

SchedulerManager::~SchedulerManager() {
    // The loops and Run Now calls use this object: they must have ended before it goes. Each
    // one's waits are bounded (pings, probes, a mail send), so this wait ends too.
    stop_everything();
    while (!wait_for_loop(60s))
        diag_log().error("scheduled runs still going a minute after the scheduler was stopped",
                         "the scheduler waits for them before it goes");
}

// The caller holds mutex_; it is not recursive, so locking it here again would hang. One event can
// appear more than once in the result.
std::vector<std::shared_ptr<StopEvent>> SchedulerManager::stops_in_use_locked() const {
    std::vector<std::shared_ptr<StopEvent>> stops = run_now_stops_;
    stops.push_back(stop_event_);
    return stops;
}

// Does not look at enabled_, as stop does: a Run Now can be in progress when the loop was never
// started, and the destructor has to end that one too.
void SchedulerManager::stop_everything() {
    std::vector<std::shared_ptr<StopEvent>> stops;
    {
        std::lock_guard lock(mutex_);
        stops = stops_in_use_locked();
    }
    for (const auto& stop : stops) stop->set();
}

// Replaces every setting but mail_only_changes, which has its own setter. Without email_to the
// recipients are emptied, not kept.
void SchedulerManager::configure(int interval_minutes, const std::string& export_format,
                                 bool email_on_complete, const std::string& email_from,
                                 const std::optional<std::vector<std::string>>& email_to) {
    {
        std::lock_guard lock(mutex_);
        config_.interval_minutes = interval_minutes;
        config_.export_format = export_format;
        config_.email_on_complete = email_on_complete;
        config_.email_from = email_from;
        config_.email_to = email_to.value_or(std::vector<std::string>{});
    }
    log_("Scheduler configured: every " + std::to_string(interval_minutes) +
         " minutes, export=" + export_format + ", email=" + (email_on_complete ? "True" : "False"));
}

void SchedulerManager::set_mail_addresses(const std::string& email_from,
                                          const std::vector<std::string>& email_to) {
    std::lock_guard lock(mutex_);
    config_.email_from = email_from;
    config_.email_to = email_to;
}

void SchedulerManager::set_mail_only_changes(bool on) {
    std::lock_guard lock(mutex_);
    config_.mail_only_changes = on;
}

RunHistory::Note SchedulerManager::note_run(const std::vector<HostRecord>& records,
                                            const StopEvent& stop) {
    // A stopped run lacks the hosts it never reached: no note, and the run before stays.
    if (stop.is_set()) return {};
    const RunHistory::Note note = history_.record(records, host_.now());
    if (!note.first) log_("Since the run of " + note.since + ": " + note.summary);
    return note;
}

bool SchedulerManager::mail_run(const Config& cfg, const std::string& stamp,
                                const std::string& report, const RunHistory::Note& note) {
    if (cfg.mail_only_changes && !note.changed) {
        log_("Nothing changed since the run of " + note.since + ": no mail.");
        // A mail left out on purpose is a success: callers log false as a failed send.
        return true;
    }
    return emailer.send_with_attachment(cfg.email_from, cfg.email_to, REPORT_SUBJECT + stamp,
                                        RunHistory::mail_body(REPORT_BODY, note), report);
}

SchedulerManager::Config SchedulerManager::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

bool SchedulerManager::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

// Hands out a share of the event, so a caller keeps the one it began with when start puts a new
// one in its place.
std::shared_ptr<StopEvent> SchedulerManager::current_stop() const {
    std::lock_guard lock(mutex_);
    return stop_event_;
}

void SchedulerManager::start() {
    std::shared_ptr<StopEvent> stop;
    {
        std::lock_guard lock(mutex_);
        if (enabled_) return;
        // Claimed under the lock before the thread exists, so that of two calls at once only one
        // starts a loop.
        enabled_ = true;
        // A fresh event for each start: a loop told to stop keeps its own, set for good, so it
        // never runs again even when the scheduler is started before it noticed.
        stop_event_ = std::make_shared<StopEvent>();
        stop = stop_event_;
    }
    // Said before the loop runs, so that it comes before the loop's first line.
    log_("Scheduled scans started.");
    try {
        WorkerThread loop([this, stop] { _run_loop(stop); }, 0, host_.start_thread);
        std::lock_guard lock(mutex_);
        // Ended loops are dropped here so that the list does not grow with each restart. One still
        // winding down from an earlier start stays, because the destructor must wait for it.
        std::erase_if(loops_, [](const WorkerThread& t) { return !t.is_alive(); });
        loops_.push_back(loop);
        thread_ = std::move(loop);
    } catch (...) {
        diag_log().error("scheduler loop could not start");
        {
            std::lock_guard lock(mutex_);
            // Taken back so that a later start can try again instead of returning early.
            enabled_ = false;
        }
        log_("Scheduled scans could not start: " + current_exception_message());
    }
}

void SchedulerManager::stop() {
    std::vector<std::shared_ptr<StopEvent>> stops;
    WorkerThread loop;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) return;
        enabled_ = false;
        stops = stops_in_use_locked();
        loop = thread_;
    }
    // One stop ends every run: the loop, and each Run Now, also one begun before this start.
    for (const auto& stop : stops) stop->set();
    // Joined without the lock: the loop takes mutex_ itself, in config and report_base, and could
    // not finish while it was held here.
    if (loop.is_alive()) loop.join_for(STOP_WAIT);
    log_("Scheduled scans stopped.");
}

bool SchedulerManager::wait_for_loop(std::chrono::milliseconds timeout) const {
    std::vector<WorkerThread> loops;
    {
        std::lock_guard lock(mutex_);
        loops = loops_;
    }
    // One deadline covers all the waits: with a timeout of 60 s and a first loop that takes 45 s,
    // the other loops and the Run Now calls share the remaining 15 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const WorkerThread& loop : loops)
        if (!loop.join_for(deadline - std::chrono::steady_clock::now())) return false;
    std::unique_lock lock(mutex_);
    return run_now_ended_.wait_until(lock, deadline, [this] { return run_now_stops_.empty(); });
}

// Gives one base for both files, so a CSV and a PDF of the same run carry the same number: if only
// "discovery_20261218_041500.pdf" exists, both get "_2". names_taken_ covers names handed out but
// not yet written, as when the loop and a Run Now end in the same second.
std::string SchedulerManager::report_base(const std::string& stamp) {
    const std::string stem =
        host_.reports_dir + (platform::is_windows ? "\\" : "/") + "discovery_" + stamp;
    std::lock_guard lock(mutex_);
    // Runs ending in the same second get "_2", "_3", ...: an earlier report is never replaced.
    for (int n = 1; n < 1000; ++n) {
        const std::string base = n == 1 ? stem : stem + "_" + std::to_string(n);
        std::error_code ec;
        if (names_taken_.count(base) || std::filesystem::exists(utf8_path(base + ".csv"), ec) ||
            std::filesystem::exists(utf8_path(base + ".pdf"), ec))
            continue;
        names_taken_.insert(base);
        return base;
    }
    return stem;
}

std::vector<HostRecord> SchedulerManager::_run_headless_scan(
    std::shared_ptr<const StopEvent> stop) {
    HeadlessScan run = run_scan(stop);
    if (run.complete && host_.completed) {
        // The receiver's exception stops here: the hosts are still returned, and their reports
        // still get written.
        try {
            host_.completed(run.scan);
        } catch (...) {
            diag_log().error("scheduled scan: passing on the completed scan failed");
        }
    }
    return std::move(run.scan.hosts);
}

SchedulerManager::HeadlessScan SchedulerManager::run_scan(
    const std::shared_ptr<const StopEvent>& stop) {
    // Read once, so that the whole scan and its record name the same target even when the panel is
    // edited meanwhile.
    const std::string target = strip(host_.settings.get().target);
    if (target.empty()) {
        log_("Scheduled scan aborted: no target range configured in Discovery target field.");
        return {};
    }
    const RangeResult range = parse_target_range_checked(target);
    // An IPv6 link lists no addresses: its neighbours are asked for instead.
    if (range.addresses.empty() && !ipv6_link_target(target)) {
        log_("Scheduled scan aborted: could not parse target range.");
        if (!range.unreadable && !range.reason.empty()) log_(range.reason);
        return {};
    }
    const auto started = std::chrono::system_clock::now();
    auto swept = host_.settings.get().fast_sweep ? fast_sweep(range.addresses, *stop)
                                                 : classic_sweep(range.addresses, *stop);
    if (!swept) {
        log_("Scheduled scan failed: " + swept.error());
        if (host_.refused) {
            try {
                host_.refused(swept.error());
            } catch (...) {
                diag_log().error("scheduled scan: passing on the refusal failed");
            }
        }
        return {};
    }
    // The stop event is read after the sweep. A scan stopped halfway still returns the hosts it
    // reached, but is not complete, so `completed` is not told of it.
    return {{target, range.addresses.size(), started, std::chrono::system_clock::now(),
             std::move(*swept)},
            !stop->is_set()};
}

Result<std::vector<HostRecord>> SchedulerManager::classic_sweep(const std::vector<std::string>& ips,
                                                                const StopEvent& stop) {
    // Each pinger reads the panel's time-out when it starts; each is waited for as long as the
    // time-out at the start of the scan allows.
    const auto names = std::make_shared<NameLookups>(host_.probes, host_.settings.get(), stop);
    const auto alive = ping_sweep(
        ips, ping_time_limit(parse_timeout_text(host_.settings.get().timeout_text)),
        [&stop] { return stop.is_set(); },
        [ping = host_.probes.ping, &settings = host_.settings](const std::string& ip) {
            return ping(ip, parse_timeout_text(settings.get().timeout_text));
        },
        [names](const std::string& ip) { names->start(ip); });

    PrescanMaps last;
    {
        // Copied under the lock, so that enriching the hosts does not hold up others who use these
        // maps.
        std::lock_guard lock(host_.last_maps.lock);
        last.arp = host_.last_maps.arp;
        last.mdns = host_.last_maps.mdns;
    }
    // No line per host and no vendor: a scheduled run's records are the hosts' probes and what
    // the last interactive scan's maps hold.
    const HostEnrichment how{host_.probes, capabilities().has_snmp, {}, false, names.get()};
    std::vector<HostRecord> records;
    for (std::size_t i = 0;; ++i) {
        const auto ip = alive.at(i);
        // No address at i means the end of the list. A stop leaves earlier and keeps the records
        // made so far.
        if (!ip || stop.is_set()) break;
        HostRecord host = enrich_host(*ip, last, host_.settings.get(), how);
        host.evidence = {"icmp"};
        records.push_back(std::move(host));
    }
    // No hosts can mean that none answered or that no ping could be sent at all; nothing_sent
    // tells the two apart. After a stop the question is not asked, since pings may be missing for
    // that reason alone.
    if (records.empty() && !stop.is_set()) {
        const int timeout_ms = parse_timeout_text(host_.settings.get().timeout_text);
        if (const auto refusal = alive.nothing_sent(ping_time_limit(timeout_ms)))
            return Failure{*refusal};
    }
    return records;
}

Result<std::vector<HostRecord>> SchedulerManager::fast_sweep(const std::vector<std::string>& ips,
                                                             const StopEvent& stop) {
    // Its own maps: the window's last maps stay those of its last interactive scan.
    std::mutex maps_lock;
    ArpMap arp;
    MdnsMap mdns;
    std::vector<HostRecord> records;
    // Holds references to this function's locals and runs posted tasks at once on the calling
    // thread, as there is no window thread to pass them to. The hosts reach `records` through the
    // callback, not through the worker's result.
    DiscoveryContext ctx{host_.settings,
                         stop,
                         {maps_lock, arp, mdns},
                         [](const std::string&) {},  // a headless scan lists no host
                         [](std::function<void()> task) { task(); },
                         [](const HostRecord&) {},
                         [&records](std::vector<HostRecord> found) { records = std::move(found); },
                         capabilities().has_packet_capture,
                         capabilities().has_snmp,
                         host_.probes};
    // A copy, so that clearing on_host leaves the host's own options as they were.
    FastScanOptions options = host_.fast;
    options.on_host = nullptr;
    const auto engine = fast_discovery_worker(ips, ctx, options, [this](const std::string& notice) {
        // exchange lets only the first notice through in the manager's lifetime; it is atomic
        // because the loop and a Run Now can sweep at the same time.
        if (!fast_notice_said_.exchange(true)) log_(notice);
    });
    if (!engine) return engine.failure();
    return records;
}

void SchedulerManager::_run_loop(std::shared_ptr<const StopEvent> stop) {
    // Says that a run began, and when it goes out of scope, that it ended.
    struct Scanning {
        const std::function<void(bool)>& tell;
        explicit Scanning(const std::function<void(bool)>& t) : tell(t) { say(true); }
        ~Scanning() { say(false); }
        void say(bool on) const {
            if (!tell) return;
            // say also runs in the destructor, where an exception that got out would end the
            // program.
            try {
                tell(on);
            } catch (...) {
                diag_log().error("scheduled scan: saying that it runs failed");
            }
        }
    };
    while (!stop->is_set()) {
        try {
            // Lives to the end of the try block, so the end is told before the pause between runs,
            // and before the handler below when a run throws.
            const Scanning scanning(host_.scanning);
            log_("Scheduled scan triggered.");
            const std::vector<HostRecord> records = _run_headless_scan(stop);
            // Taken after the scan, as is the configuration: the name carries the time the run
            // ended, and settings changed during a long scan already apply to its report.
            const std::string stamp = format_time(host_.now(), "%Y%m%d_%H%M%S", true);
            const Config cfg = config();
            if (cfg.export_format == "none") {
                // The completed scan's receiver writes and mails what it wants.
            } else if (!records.empty()) {
                const std::string base = report_base(stamp);
                // A report that could not be written is still listed.
                std::vector<std::string> saved;
                if (wants_csv(cfg.export_format)) {
                    write_report(base + ".csv", records, false);
                    saved.push_back(base + ".csv");
                }
                if (wants_pdf(cfg.export_format) && capabilities().has_pdf) {
                    write_report(base + ".pdf", records, true);
                    saved.push_back(base + ".pdf");
                }
                log_("Scheduled scan saved: " + quoted_list(saved));
                // Noted even when no mail is wanted, so that the next run is compared with this
                // one.
                const RunHistory::Note note = note_run(records, *stop);
                // saved is empty when the format is "pdf" and PDF support is absent; saved[0]
                // would not exist then. With "both" it is the CSV.
                if (cfg.email_on_complete && !saved.empty() &&
                    !mail_run(cfg, stamp, saved[0], note))
                    log_("Scheduled email failed.");
            } else {
                log_("Scheduled scan found no results.");
            }
        } catch (...) {
            // An error costs this run only: the loop goes on to the pause and tries again
            // afterwards.
            diag_log().error("Scheduled scan loop error");
        }
        // 60 minutes make 360 ticks of 10 s; the long long factor keeps a large interval from
        // overflowing int. The pause counts from the end of a run, and its length is fixed here,
        // so a new interval applies only after the current pause.
        const long long ticks = config().interval_minutes * 6LL;
        for (long long tick = 0; tick < ticks && !stop->is_set(); ++tick) stop->wait_for(TICK);
    }
}

// Works on the calling thread and returns when the reports and the mail are done. Unlike the loop
// it catches nothing, so an exception reaches the caller, with the scope already ended.
void SchedulerManager::run_now() {
    const std::shared_ptr<StopEvent> stop = current_stop();
    const RunNowScope scope(*this, stop);
    log_("Running scheduled scan now...");
    const std::vector<HostRecord> records = _run_headless_scan(stop);
    const std::string stamp = format_time(host_.now(), "%Y%m%d_%H%M%S", true);
    if (records.empty()) {
        log_("Scheduled run found no results.");
        return;
    }
    const Config cfg = config();
    const std::string base = report_base(stamp);
    std::vector<std::string> saved;
    // Written whatever the export format says, so saved[0] exists and is the CSV in the mail calls
    // below.
    write_report(base + ".csv", records, false);
    saved.push_back(base + ".csv");
    if (wants_pdf(cfg.export_format) && capabilities().has_pdf) {
        write_report(base + ".pdf", records, true);
        saved.push_back(base + ".pdf");
    }
    log_("Run saved: " + quoted_list(saved));
    const RunHistory::Note note = note_run(records, *stop);
    // The panel's tick decides here, not cfg.email_on_complete, which is for the loop's runs. The
    // run is already in the history by now, mailed or not.
    if (!host_.settings.get().email_on_complete) return;
    // Handled apart because mail_run also returns true for a mail left out, which would be logged
    // below as sent.
    if (cfg.mail_only_changes && !note.changed) {
        mail_run(cfg, stamp, saved[0], note);  // says why no mail goes
        return;
    }
    const bool sent = mail_run(cfg, stamp, saved[0], note);
    log_(sent ? "Email sent for scheduled run." : "Email failed for scheduled run.");
}
