#include "cli/scan_options.h"

#include <algorithm>
#include <set>

#include "cli/option_reader.h"
#include "common/platform.h"
#include "common/text.h"

namespace {

std::vector<std::string> split_addresses(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string piece = strip(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// A whole number from `low` to `high`, or nullopt (also when the value is missing).
std::optional<int> bounded(const std::string* text, int low, int high) {
    const std::optional<int> n = text ? whole_number(*text) : std::nullopt;
    if (!n || *n < low || *n > high) return std::nullopt;
    return n;
}

// Port numbers separated by commas ("22,443"), each 1-65535, none twice; nullopt when the list
// is empty or holds anything else.
std::optional<std::vector<int>> port_list(const std::string* text) {
    if (!text) return std::nullopt;
    std::vector<int> ports;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text->find(',', start);
        const auto port = whole_number(
            text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        if (std::find(ports.begin(), ports.end(), *port) == ports.end()) ports.push_back(*port);
        if (comma == std::string::npos) return ports;
        start = comma + 1;
    }
}

// "90m", "12h", "7d": a span of whole minutes, hours or days, from a minute up to a year.
std::optional<std::chrono::minutes> span(const std::string* text) {
    if (!text || text->size() < 2) return std::nullopt;
    const char unit = text->back();
    const int per = unit == 'm' ? 1 : unit == 'h' ? 60 : unit == 'd' ? 24 * 60 : 0;
    const std::optional<int> count = whole_number(text->substr(0, text->size() - 1));
    if (per == 0 || !count || *count < 1 || *count > 366 * 24 * 60 / per) return std::nullopt;
    return std::chrono::minutes(*count * per);
}

// What a group of options made of one argument: nullopt when it is none of the group's, else
// the outcome (success, or the usage error to print).
using Taken = std::optional<Status>;

const std::string* value_of(const Argument& arg) {
    return arg.value ? &*arg.value : nullptr;
}

// A value that must be there and not be empty ("--csv needs a file name").
Status text(const Argument& arg, std::string& into, const char* what) {
    const std::string* v = value_of(arg);
    if (!v || v->empty()) return Failure{arg.name + " needs " + what};
    into = *v;
    return {};
}

// What each probe of a host does.
Taken discovery_option(const Argument& arg, DiscoverySettings::Values& s) {
    const std::string& a = arg.name;
    if (a == "--timeout") {
        const auto ms = bounded(value_of(arg), 1, 60'000);
        if (!ms) return Failure{"--timeout needs a number of milliseconds (1-60000)"};
        s.timeout_text = std::to_string(*ms);
    } else if (a == "--no-ports") {
        s.probe_ports = false;
    } else if (a == "--no-prescan") {
        s.prescan = false;
    } else if (a == "--no-dns") {
        s.dns_names = false;
    } else if (a == "--no-netbios") {
        s.netbios_names = false;
    } else if (a == "--ipv6-neighbours") {
        s.ipv6_neighbours = true;
    } else if (a == "--snmp") {
        s.snmp_auto = true;
    } else if (a == "--community") {
        return text(arg, s.community, "a text");
    } else if (a == "--snmp-version") {
        const std::string* v = value_of(arg);
        if (!v || (*v != "1" && *v != "2c")) return Failure{"--snmp-version takes 1 or 2c"};
        s.version = *v;
    } else {
        return std::nullopt;
    }
    return Status{};
}

// How the sweep runs, and how often.
Taken sweep_option(const Argument& arg, ScanOptions& o) {
    const std::string& a = arg.name;
    if ((a == "--rate" || a == "--retries" || a == "--jobs" || a == "--tcp-probe") &&
        o.fast_option_given.empty())
        o.fast_option_given = a;
    if (a == "--yes") {
        o.confirmed = true;
    } else if (a == "--every") {
        const std::string* v = value_of(arg);
        const std::optional<int> minutes = v ? whole_number(*v) : std::nullopt;
        if (!minutes || *minutes < 0) return Failure{"--every needs a number of minutes"};
        o.every_minutes = minutes;
    } else if (a == "--engine") {
        const std::string* v = value_of(arg);
        if (!v || (*v != "fast" && *v != "classic"))
            return Failure{"--engine takes fast or classic"};
        o.fast_engine = *v == "fast";
    } else if (a == "--rate") {
        const auto rate = bounded(value_of(arg), 1, 1'000'000);
        if (!rate) return Failure{"--rate needs a number of echo requests per second (1-1000000)"};
        o.fast.rate = *rate;
    } else if (a == "--retries") {
        const auto retries = bounded(value_of(arg), 0, 10);
        if (!retries) return Failure{"--retries needs a number from 0 to 10"};
        o.fast.retries = *retries;
    } else if (a == "--jobs") {
        const auto jobs = bounded(value_of(arg), 1, 1024);
        if (!jobs) return Failure{"--jobs needs a number from 1 to 1024"};
        o.fast.jobs = static_cast<std::size_t>(*jobs);
    } else if (a == "--tcp-probe") {
        const auto ports = port_list(value_of(arg));
        if (!ports) return Failure{"--tcp-probe needs port numbers (1-65535), e.g. 22,443"};
        o.fast.tcp_ports = *ports;
    } else {
        return std::nullopt;
    }
    return Status{};
}

// Where the results go: files, standard output, the diagnostic log, metrics.
Taken output_option(const Argument& arg, ScanOptions& o) {
    const std::string& a = arg.name;
    if (a == "--csv") return text(arg, o.csv_path, "a file name");
    if (a == "--csv-all") {
        o.csv_all = true;
        return Status{};
    }
    if (a == "--pdf") return text(arg, o.pdf_path, "a file name");
    if (a == "--diff") return text(arg, o.diff_path, "the JSON document of an earlier scan");
    if (a == "--json") return text(arg, o.json_path, "a file name or -");
    if (a == "--log") return text(arg, o.log_path, "a file name");
    if (a == "--metrics") return text(arg, o.metrics_path, "a file name");
    if (a == "--site") return text(arg, o.site, "a name");
    if (a == "--forget-after") {
        const auto after = span(value_of(arg));
        if (!after) return Failure{"--forget-after needs a span such as 90m, 12h or 7d"};
        o.forget_after = *after;
        return Status{};
    }
    if (a == "--keep") {
        o.keep = bounded(value_of(arg), 1, 100'000);
        if (!o.keep) return Failure{"--keep needs a number of reports (1-100000)"};
        return Status{};
    }
    if (a == "--jsonl") {
        o.jsonl = true;
    } else if (a == "-q" || a == "--quiet") {
        o.quiet = true;
    } else if (a == "--export") {
        const std::string* v = value_of(arg);
        if (!v || (*v != "csv" && *v != "pdf" && *v != "both"))
            return Failure{"--export takes csv, pdf or both"};
        o.export_format = *v;
        o.export_given = true;
    } else if (a == "--metrics-listen") {
        const std::string* v = value_of(arg);
        o.metrics_listen = v ? parse_listen_address(*v) : std::nullopt;
        if (!o.metrics_listen)
            return Failure{
                "--metrics-listen needs an address and port, e.g. 0.0.0.0:9105 or [::]:9105"};
    } else if (a == "--web-config") {
        const std::string* v = value_of(arg);
        if (!v || v->empty()) return Failure{"--web-config needs a file name"};
        o.web_config = *v;
    } else if (a == "--allow") {
        const std::string* v = value_of(arg);
        if (!v || !add_allowed(o.allowed, *v))
            return Failure{"--allow needs a network such as 192.168.1.0/24 or fd00:8::/64"};
    } else {
        return std::nullopt;
    }
    return Status{};
}

// Where the report is mailed.
Taken mail_option(const Argument& arg, MailOptions& m) {
    const std::string& a = arg.name;
    if (a == "--mail-from") return text(arg, m.from, "an address");
    if (a == "--smtp-host") return text(arg, m.host, "a host name");
    if (a == "--smtp-user") return text(arg, m.user, "a user name");
    if (a == "--smtp-ca-file") return text(arg, m.ca_file, "a file name");
    if (a == "--mail-to") {
        const std::string* v = value_of(arg);
        if (!v || split_addresses(*v).empty()) return Failure{"--mail-to needs addresses"};
        m.to = split_addresses(*v);
    } else if (a == "--smtp-port") {
        if (Status given = text(arg, m.port, "a port number"); !given) return given;
        if (!bounded(&m.port, 1, 65535))
            return Failure{"--smtp-port needs a port number (1-65535)"};
    } else if (a == "--smtp-ssl") {
        m.ssl = true;
    } else if (a == "--mail-only-changes") {
        m.only_changes = true;
    } else {
        return std::nullopt;
    }
    return Status{};
}

// Which reports a scheduled scan writes: --csv and --pdf names (with "{ts}" in the file name for
// one file per run), or --export for the reports folder; --keep with a "{ts}" name. --export
// becomes the names it stands for.
Status check_scheduled_reports(ScanOptions& o) {
    const bool named = !o.csv_path.empty() || !o.pdf_path.empty();
    if (!o.every_minutes) {
        if (o.keep) return Failure{"--keep goes with --every"};
        return {};
    }
    if (o.export_given && named)
        return Failure{"--export writes into the reports folder; leave it out with --csv or --pdf"};
    if (o.export_given) {
        const std::string stem =
            std::string("reports") + (platform::is_windows ? "\\" : "/") + "discovery_{ts}";
        if (o.export_format != "pdf") o.csv_path = stem + ".csv";
        if (o.export_format != "csv") o.pdf_path = stem + ".pdf";
    }
    for (const auto& [option, path] :
         {std::pair{"--csv", o.csv_path}, std::pair{"--pdf", o.pdf_path}}) {
        if (path == "-") return Failure{std::string(option) + " - does not go with --every"};
        const auto mark = path.find("{ts}");
        if (mark != std::string::npos &&
            path.find_first_of(platform::is_windows ? "/\\" : "/", mark) != std::string::npos)
            return Failure{std::string(option) + ": {ts} goes in the file's name, not its folder"};
    }
    const bool stamped = o.csv_path.find("{ts}") != std::string::npos ||
                         o.pdf_path.find("{ts}") != std::string::npos;
    if (o.keep && !stamped)
        return Failure{"--keep goes with a report name holding {ts} (one file per run)"};
    return {};
}

// Options that make sense only together, or not together.
Status check_combinations(ScanOptions& o) {
    if (o.range_text.empty()) return Failure{"scan needs a range, e.g. 192.168.1.0/24"};
    if (o.mail.wanted() && (o.mail.from.empty() || o.mail.host.empty()))
        return Failure{"--mail-to needs --mail-from and --smtp-host"};
    if (!o.mail.wanted() && (!o.mail.from.empty() || !o.mail.host.empty()))
        return Failure{"--mail-from and --smtp-host go with --mail-to"};
    if (Status reports = check_scheduled_reports(o); !reports) return reports;
    if (o.every_minutes && (!o.json_path.empty() || o.jsonl || !o.diff_path.empty()))
        return Failure{
            "--every writes its reports with --csv, --pdf or --export; leave out --json, --jsonl "
            "and --diff"};
    if (!o.fast_engine && !o.fast_option_given.empty())
        return Failure{o.fast_option_given +
                       " goes with the fast engine; --engine classic pings with the ping "
                       "program"};
    if ((o.csv_path == "-") + (o.json_path == "-") + o.jsonl > 1)
        return Failure{"only one of --csv -, --json - and --jsonl can write to standard output"};
    if (!o.every_minutes && o.export_given)
        return Failure{"--export goes with --every; a single scan takes --csv and --pdf"};
    if (o.pdf_path == "-") return Failure{"--pdf needs a file name; a PDF is not for a terminal"};
    if (o.metrics_listen && !o.every_minutes)
        return Failure{"--metrics-listen goes with --every: it serves the last completed run"};
    if (!o.allowed.empty() && !o.metrics_listen)
        return Failure{"--allow goes with --metrics-listen"};
    if (!o.web_config.empty() && !o.metrics_listen)
        return Failure{"--web-config goes with --metrics-listen"};
    if (o.metrics_path == "-")
        return Failure{"--metrics needs a file name (it is replaced whole after each run)"};
    if ((!o.site.empty() || o.forget_after != ScanOptions{}.forget_after) &&
        o.metrics_path.empty() && !o.metrics_listen)
        return Failure{"--site and --forget-after go with --metrics or --metrics-listen"};
    if (o.mail.wanted() && (o.csv_path.empty() || o.csv_path == "-") && o.pdf_path.empty())
        return Failure{"--mail-to needs a report to send: add --csv or --pdf with a file name" +
                       std::string(o.every_minutes ? " (or --export)" : "")};
    if (o.csv_all && o.csv_path.empty())
        return Failure{"--csv-all goes with --csv (or --export csv with --every)"};
    if (o.mail.only_changes && (!o.mail.wanted() || !o.every_minutes))
        return Failure{"--mail-only-changes goes with --every and --mail-to"};
    return {};
}

}  // namespace

Result<ScanOptions> parse_scan_options(const std::vector<std::string>& args) {
    ScanOptions o;
    const auto read = read_arguments(
        args,
        {{"--no-ports", "--no-prescan", "--no-dns", "--no-netbios", "--ipv6-neighbours", "--snmp",
          "--yes", "--smtp-ssl", "--mail-only-changes", "--csv-all", "--jsonl", "-q", "--quiet"},
         {"--allow"}});
    if (!read) return Failure{read.error()};
    if (std::count_if(read->begin(), read->end(),
                      [](const Argument& a) { return a.name == "-q" || a.name == "--quiet"; }) > 1)
        return Failure{"-q and --quiet are the same option; give it once"};
    for (const Argument& arg : *read) {
        Taken taken = discovery_option(arg, o.settings);
        if (!taken) taken = sweep_option(arg, o);
        if (!taken) taken = output_option(arg, o);
        if (!taken) taken = mail_option(arg, o.mail);
        if (taken) {
            if (!*taken) return taken->failure();
        } else if (arg.option) {
            return Failure{"unknown option '" + arg.name + "'"};
        } else if (o.range_text.empty()) {
            o.range_text = arg.name;
        } else {
            return Failure{"scan takes one range"};
        }
    }
    if (Status together = check_combinations(o); !together) return together.failure();
    o.settings.target = o.range_text;
    return o;
}
