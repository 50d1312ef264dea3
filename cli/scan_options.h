#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/listen_options.h"
#include "common/result.h"
#include "discovery/discovery_settings.h"
#include "discovery/fast_discovery.h"

// Where and how the report of a scan is mailed.
struct MailOptions {
    std::vector<std::string> to;
    std::string from;
    std::string host;
    std::string port = "587";
    std::string user;
    bool ssl = false;
    std::string ca_file;        // trust these certificates instead of the system's roots
    bool only_changes = false;  // with --every: no mail for a run that changed nothing
    bool wanted() const { return !to.empty(); }
};

// Everything `norvane-cli scan` was asked to do.
struct ScanOptions {
    DiscoverySettings::Values settings;
    std::string range_text;
    std::string csv_path;
    bool csv_all = false;  // --csv-all: the CSV with every field, not the report's columns
    std::string pdf_path;
    bool confirmed = false;  // --yes: ranges above the confirmation size
    MailOptions mail;
    std::optional<int> every_minutes;   // --every: scheduled runs until Ctrl-C
    std::string export_format = "csv";  // --export: each scheduled run's reports, in "reports"
    bool export_given = false;
    bool fast_engine = true;        // --engine fast (the in-process sweep) or classic
    FastScanOptions fast;           // --rate, --retries, --jobs, --tcp-probe
    std::string fast_option_given;  // the first of those given (they need the fast engine)
    std::string json_path;          // --json: one document ("-": standard output)
    bool jsonl = false;             // --jsonl: one host per line on standard output
    std::string diff_path;          // --diff: the earlier scan's JSON document
    bool quiet = false;             // -q: no progress and no notices, only results and errors
    std::string log_path;           // --log: the diagnostic log's file instead of the default
    std::string metrics_path;       // --metrics: the scan's metrics, for a textfile collector
    std::optional<ListenAddress> metrics_listen;  // --metrics-listen: served for a scraper
    AllowList allowed;                            // --allow: who may scrape (else this machine's)
    std::string web_config;  // --web-config: TLS and logins for --metrics-listen
    std::string site;        // --site: the metrics' site label (else the range, written one way)
    // --forget-after: how long a host that is no longer found stays on the metrics, as down
    std::chrono::minutes forget_after{24 * 60};
    std::optional<int> keep;  // --keep: with --every, the newest reports of each name kept
};

// The options as given, or the usage error to print (without "norvane-cli: ").
Result<ScanOptions> parse_scan_options(const std::vector<std::string>& args);
