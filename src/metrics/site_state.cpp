/*
 * Keeps what is known of a site from one run to the next: fold_run merges a completed scan into
 * the state, and the other functions turn the state into JSON and back. The helpers that write and
 * read a host mirror each other, so a key changed in one must change in the other. Readers throw
 * on a bad value, and parse_site_state turns the exception into a Failure. load_site_state then
 * moves a file that cannot be used aside, so that the site can start anew.
 */
#include "metrics/site_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "common/diagnostic_log.h"
#include "common/input_file.h"
#include "common/ip_address.h"
#include "common/text.h"
#include "common/time_format.h"
#include "discovery/range_parser.h"

namespace {

constexpr int STATE_VERSION = 1;

double seconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

std::chrono::system_clock::time_point time_at(double seconds_since_epoch) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds_since_epoch)));
}

// A value of the saved state, checked before it is used: a file edited or damaged by hand
// must not turn into a time, port or count out of range (a conversion of 1e300 is undefined).
std::chrono::system_clock::time_point time_field(const nlohmann::json& j, const char* key) {
    const double at = j.at(key).get<double>();
    // From 1970 to the year 3000: any time a scan ended.
    if (!std::isfinite(at) || at < 0 || at > 32503680000.0)
        throw std::invalid_argument(std::string(key) + " is not a time");
    return time_at(at);
}

std::vector<int> ports_field(const nlohmann::json& j) {
    std::vector<int> ports;
    for (const auto& p : j.at("ports")) {
        // The type is checked first, since get would quietly turn 80.5 into 80. The range is
        // checked on a long long, before the value is narrowed to int.
        if (!p.is_number_integer() || p.get<long long>() < 1 || p.get<long long>() > 65535)
            throw std::invalid_argument("a port is not a port number");
        ports.push_back(p.get<int>());
    }
    return ports;
}

// Addresses in numeric order where both are IPv4, else as text.
bool address_before(const std::string& a, const std::string& b) {
    unsigned va = 0, vb = 0;
    if (parse_ipv4(a, va) && parse_ipv4(b, vb)) return va < vb;
    return a < b;
}

nlohmann::json host_json(const KnownHost& known) {
    const HostRecord& h = known.host;
    nlohmann::json j{{"address", h.ip},
                     {"up", known.up},
                     {"last_seen", seconds(known.last_seen)},
                     {"evidence", h.evidence},
                     {"ports", h.ports}};
    // Keys for unknown values are left out, not written as null: the reader takes a missing key as
    // unknown, but a null would make it throw.
    if (h.mac) j["mac"] = *h.mac;
    if (h.vendor) j["vendor"] = *h.vendor;
    if (h.mdns_name) j["name"] = *h.mdns_name;
    if (h.rtt_ms) j["rtt_ms"] = *h.rtt_ms;
    return j;
}

std::optional<std::string> optional_text(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return j.at(key).get<std::string>();
}

// Keys read with at() must be there, and a missing one throws. MAC, vendor, name and round trip
// may be absent. One bad host makes the whole state unusable, not just that host.
KnownHost known_host(const nlohmann::json& j) {
    KnownHost known;
    known.host.ip = j.at("address").get<std::string>();
    known.up = j.at("up").get<bool>();
    known.last_seen = time_field(j, "last_seen");
    known.host.evidence = j.at("evidence").get<std::vector<std::string>>();
    known.host.ports = ports_field(j);
    known.host.mac = optional_text(j, "mac");
    known.host.vendor = optional_text(j, "vendor");
    known.host.mdns_name = optional_text(j, "name");
    if (j.contains("rtt_ms")) {
        const double rtt = j.at("rtt_ms").get<double>();
        // The limit is 3.6e6 ms, which is one hour.
        if (!std::isfinite(rtt) || rtt < 0 || rtt > 3.6e6)
            throw std::invalid_argument("rtt_ms is not a round trip");
        known.host.rtt_ms = rtt;
    }
    return known;
}

}  // namespace

// Replaces the hosts of the state with those the run found, in its order, followed by the known
// ones it missed that are still in the range and within the retention. It leaves state.site alone,
// which the caller has to set.
void fold_run(SiteState& state, const CompletedScan& run,
              const std::vector<std::string>& range_addresses,
              std::chrono::system_clock::duration retention) {
    std::unordered_set<std::string> found;
    std::vector<KnownHost> hosts;
    // insert tells whether the address is new, so of two records with one address the first is
    // kept. Hosts found are stamped with the end of the run.
    for (const HostRecord& host : run.hosts)
        if (found.insert(host.ip).second) hosts.push_back({host, run.ended, true});
    // Which of the known hosts this run did not find the range still holds: one pass over the
    // range, keeping no copy of it (a range may hold a million addresses).
    std::unordered_set<std::string> missing, in_range;
    // Holds at most the known hosts, so the pass over the range stores few addresses even when the
    // range is huge.
    for (const KnownHost& known : state.hosts)
        if (!found.count(known.host.ip)) missing.insert(known.host.ip);
    for (const std::string& address : range_addresses)
        if (missing.count(address)) in_range.insert(address);
    std::vector<KnownHost> gone;
    for (KnownHost& known : state.hosts) {
        // A host outside the range now scanned is dropped at once, whatever its age, as this run
        // says nothing about it.
        if (found.count(known.host.ip) || !in_range.count(known.host.ip)) continue;
        // last_seen is not moved for a missed host, so its age grows from run to run until it is
        // dropped. With a retention of 7 days, one seen exactly 7 days before the end of this run
        // still stays.
        if (run.ended - known.last_seen > retention) continue;
        known.up = false;
        known.host.rtt_ms.reset();  // what a host that does not answer has
        known.host.ports.clear();
        // Moving out of state.hosts is fine here because the whole list is replaced at the end.
        // MAC, vendor, name and evidence go along, so a host that is down can still be recognised.
        gone.push_back(std::move(known));
    }
    std::sort(gone.begin(), gone.end(), [](const KnownHost& a, const KnownHost& b) {
        return address_before(a.host.ip, b.host.ip);
    });
    hosts.insert(hosts.end(), std::make_move_iterator(gone.begin()),
                 std::make_move_iterator(gone.end()));
    // These describe the latest run only; nothing is added up across runs.
    state.range = run.range;
    state.addresses = run.addresses;
    state.started = run.started;
    state.ended = run.ended;
    state.hosts = std::move(hosts);
}

std::string site_state_json(const SiteState& state) {
    nlohmann::json hosts = nlohmann::json::array();
    for (const KnownHost& known : state.hosts) hosts.push_back(host_json(known));
    const nlohmann::json j{{"version", STATE_VERSION},
                           {"site", state.site},
                           {"range", state.range},
                           {"addresses", state.addresses},
                           {"started", seconds(state.started)},
                           {"ended", seconds(state.ended)},
                           {"hosts", std::move(hosts)}};
    // Indents with one tab per level and writes UTF-8 as it is. With `replace`, bytes that are not
    // valid UTF-8, as a device name may hold, become U+FFFD; the default handler would throw and
    // the state could not be written.
    return j.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<SiteState> parse_site_state(const std::string& text, const std::string& site) {
    try {
        const auto j = nlohmann::json::parse(text);
        // Checked before the other fields, so a file in another layout is reported as such and not
        // as one with a missing key.
        if (j.at("version").get<int>() != STATE_VERSION)
            return Failure{"it was written by another version of Norvane"};
        SiteState state;
        state.site = j.at("site").get<std::string>();
        // Guards against taking over the hosts of another site, for instance from a file that was
        // copied or renamed.
        if (state.site != site) return Failure{"it holds the site '" + state.site + "'"};
        state.range = j.at("range").get<std::string>();
        const auto& addresses = j.at("addresses");
        // The parser marks whole numbers from 0 up as unsigned, so -1, 2.5 and "256" are refused
        // here, before the conversion to size_t.
        if (!addresses.is_number_unsigned() ||
            addresses.get<unsigned long long>() > MAX_RANGE_ADDRESSES)
            throw std::invalid_argument("addresses is not a count of a range's addresses");
        state.addresses = addresses.get<std::size_t>();
        state.started = time_field(j, "started");
        state.ended = time_field(j, "ended");
        for (const auto& host : j.at("hosts")) state.hosts.push_back(known_host(host));
        return state;
    } catch (const std::exception& e) {
        return Failure{std::string("it is not a site's state: ") + e.what()};
    }
}

// Has three outcomes: a state, an empty optional when the site starts without one, and a Failure
// when the file can be neither used nor put out of the way.
Result<std::optional<SiteState>> load_site_state(const std::string& path, const std::string& site) {
    std::error_code ec;
    // Only a file that is surely absent means a first run. When the check itself fails, the code
    // goes on to read the file, so the error is not mistaken for a new site.
    if (!std::filesystem::exists(utf8_path(path), ec) && !ec) return std::optional<SiteState>{};
    auto text = read_whole_file(path);
    // A file that cannot be read stays where it is, since its content may be good. Only content
    // that was read and refused is moved aside.
    if (!text) return text.failure();
    auto state = parse_site_state(*text, site);
    if (state) return std::optional<SiteState>(std::move(*state));
    const std::string aside =
        path + ".bad-" + format_time(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S", true);
    // Renaming keeps the old content for a look by hand and frees the path for the next save. If
    // it fails, the caller gets an error and not an empty state, which could lead to the old file
    // being overwritten.
    std::filesystem::rename(utf8_path(path), utf8_path(aside), ec);
    if (ec)
        return Failure{"cannot read '" + path + "' (" + state.error() +
                       ") nor move it aside: " + ec.message()};
    diag_log().warning("the saved state '" + path + "' was moved to '" + aside +
                       "' and the site starts anew: " + state.error());
    return std::optional<SiteState>{};
}
