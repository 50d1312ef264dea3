#include "metrics/scan_metrics.h"

#include <cmath>

#include "common/text.h"
#include "metrics/exposition.h"

namespace {

double seconds_since_epoch(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

// Room for a page of `hosts` hosts with a port or two each, so the text grows once.
constexpr std::size_t BYTES_PER_HOST = 320;

}  // namespace

std::string scan_metrics_text(const CompletedScan& run) {
    Exposition page;
    page.reserve(1024 + run.hosts.size() * BYTES_PER_HOST);
    const std::string_view range = run.range;
    const Exposition::Labels by_range{{"range", range}};

    page.family("norvane_scan_hosts_up", "gauge", "Hosts found up by the last completed scan.");
    page.sample("norvane_scan_hosts_up", by_range, static_cast<double>(run.hosts.size()));
    page.family("norvane_scan_duration_seconds", "gauge", "How long the last completed scan took.");
    page.sample("norvane_scan_duration_seconds", by_range,
                std::chrono::duration<double>(run.ended - run.started).count());
    page.family("norvane_scan_last_success_timestamp_seconds", "gauge",
                "When the last completed scan ended, in seconds since 1970 (UTC).");
    page.sample("norvane_scan_last_success_timestamp_seconds", by_range,
                seconds_since_epoch(run.ended));
    page.family("norvane_scan_addresses", "gauge", "Addresses the scanned range holds.");
    page.sample("norvane_scan_addresses", by_range, static_cast<double>(run.addresses));

    page.family("norvane_host_up", "gauge",
                "1 for every host the last completed scan found up, with what is known of it.");
    for (const HostRecord& host : run.hosts) {
        const std::string name = host.mdns_name ? display_text(*host.mdns_name) : "";
        const std::string vendor = host.vendor ? display_text(*host.vendor) : "";
        const std::string evidence = joined(host.evidence);
        page.sample("norvane_host_up",
                    {{"range", range},
                     {"address", host.ip},
                     {"mac", host.mac.value_or("")},
                     {"vendor", vendor},
                     {"name", name},
                     {"evidence", evidence}},
                    1);
    }
    page.family("norvane_host_rtt_seconds", "gauge", "Echo round trip of each host found up.");
    for (const HostRecord& host : run.hosts)
        if (host.rtt_ms)
            page.sample("norvane_host_rtt_seconds", {{"range", range}, {"address", host.ip}},
                        std::round(*host.rtt_ms * 1000.0) / 1e6);  // to the microsecond
    page.family("norvane_host_port_open", "gauge", "1 for every port found open on a host.");
    for (const HostRecord& host : run.hosts)
        for (const int port : host.ports) {
            const std::string port_text = std::to_string(port);
            page.sample("norvane_host_port_open",
                        {{"range", range}, {"address", host.ip}, {"port", port_text}}, 1);
        }
    return page.take();
}
