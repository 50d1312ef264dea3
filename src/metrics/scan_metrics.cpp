/*
 * Turns the state of a site into one Prometheus text page, written from top to bottom into a
 * single Exposition. The figures of the whole site come first, then one family after another for
 * its hosts. The text format wants the samples of a metric together under its heading, which is
 * why the hosts are walked once per family and not once in all. Hosts that are down stay in the
 * state, so they show in the up, last-seen and info families but not among the round trips and
 * open ports.
 */
#include "metrics/scan_metrics.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "metrics/exposition.h"

namespace {

double seconds_since_epoch(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// Puts a comma between parts, none at the ends: {"a", "b"} gives "a,b", and no parts give an empty
// text.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

// Room for a page of `hosts` hosts with a port or two each, so the text grows once.
constexpr std::size_t BYTES_PER_HOST = 480;

}  // namespace

std::string scan_metrics_text(const SiteState& state) {
    Exposition page;
    // For 256 known hosts this is 1024 + 256 * 480 = 123904 bytes. It is an estimate and not a
    // limit: a longer page still fits, at the price of another allocation.
    page.reserve(1024 + state.hosts.size() * BYTES_PER_HOST);
    const std::string_view site = state.site;
    const Exposition::Labels by_site{{"site", site}};
    // Counted, not taken from hosts.size(), since the state also keeps hosts the last run did not
    // find.
    const auto hosts_up = std::count_if(state.hosts.begin(), state.hosts.end(),
                                        [](const KnownHost& h) { return h.up; });

    page.family("norvane_scan_info", "gauge",
                "The site's range as the last completed scan had it.");
    page.sample("norvane_scan_info", {{"site", site}, {"range", state.range}}, 1);
    page.family("norvane_scan_hosts_up", "gauge", "Hosts found up by the last completed scan.");
    page.sample("norvane_scan_hosts_up", by_site, static_cast<double>(hosts_up));
    page.family("norvane_scan_duration_seconds", "gauge", "How long the last completed scan took.");
    // A duration of double counts in seconds with their fraction, whatever the tick of the clock
    // is: 1500 ms gives 1.5.
    page.sample("norvane_scan_duration_seconds", by_site,
                std::chrono::duration<double>(state.ended - state.started).count());
    page.family("norvane_scan_last_success_timestamp_seconds", "gauge",
                "When the last completed scan ended, in seconds since 1970 (UTC).");
    page.sample("norvane_scan_last_success_timestamp_seconds", by_site,
                seconds_since_epoch(state.ended));
    page.family("norvane_scan_addresses", "gauge", "Addresses the scanned range holds.");
    page.sample("norvane_scan_addresses", by_site, static_cast<double>(state.addresses));

    page.family("norvane_host_up", "gauge",
                "1 for a host the last completed scan found up, 0 for one seen within the "
                "retention that it did not find.");
    // A host that went down keeps its series and drops to 0, so a query can tell it from a host
    // that was never known.
    for (const KnownHost& known : state.hosts)
        page.sample("norvane_host_up", {{"site", site}, {"address", known.host.ip}},
                    known.up ? 1 : 0);
    page.family("norvane_host_last_seen_timestamp_seconds", "gauge",
                "When a scan last found the host up, in seconds since 1970 (UTC).");
    for (const KnownHost& known : state.hosts)
        page.sample("norvane_host_last_seen_timestamp_seconds",
                    {{"site", site}, {"address", known.host.ip}},
                    seconds_since_epoch(known.last_seen));
    page.family("norvane_host_info", "gauge",
                "What is known of a host, as labels; the value is always 1.");
    // The labels that may change, such as the name or the evidence, stay in this family. A new
    // name then starts a new info series and leaves the other series of the host unbroken.
    for (const KnownHost& known : state.hosts) {
        const HostRecord& host = known.host;
        const std::string name = host.mdns_name ? display_text(*host.mdns_name) : "";
        const std::string vendor = host.vendor ? display_text(*host.vendor) : "";
        const std::string evidence = joined(host.evidence);
        // An unknown MAC, vendor or name is given as an empty label, which Prometheus treats as if
        // the label were not there.
        page.sample("norvane_host_info",
                    {{"site", site},
                     {"address", host.ip},
                     {"mac", host.mac.value_or("")},
                     {"vendor", vendor},
                     {"name", name},
                     {"evidence", evidence}},
                    1);
    }
    page.family("norvane_host_rtt_seconds", "gauge", "Echo round trip of each host found up.");
    // A host that is up without a known round trip gets no sample, since a 0 would read as a real
    // time. Where it is known, 0.4237 ms becomes 423.7, is rounded to 424 and is written as
    // 0.000424 s.
    for (const KnownHost& known : state.hosts)
        if (known.up && known.host.rtt_ms)
            page.sample("norvane_host_rtt_seconds", {{"site", site}, {"address", known.host.ip}},
                        std::round(*known.host.rtt_ms * 1000.0) / 1e6);  // to the microsecond
    page.family("norvane_host_port_open", "gauge", "1 for every port found open on a host up.");
    for (const KnownHost& known : state.hosts) {
        if (!known.up) continue;
        // A port that is no longer open has no sample at all; its series ends and does not go to
        // 0.
        for (const int port : known.host.ports) {
            const std::string port_text = std::to_string(port);
            page.sample("norvane_host_port_open",
                        {{"site", site}, {"address", known.host.ip}, {"port", port_text}}, 1);
        }
    }
    return page.take();
}
