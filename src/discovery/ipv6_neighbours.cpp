/*
 * Merges the IPv6 neighbours of the local link into the addresses a scan sweeps.
 * with_ipv6_neighbours decides from the settings and the target whether to ask, runs the probe
 * held by the context, then sorts and appends what came back. The other functions are the text and
 * list steps around such a probe: recognising a link as target, parsing a neighbour table and
 * reducing several addresses of one MAC to one.
 */
#include "discovery/ipv6_neighbours.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"
#include "common/text.h"
#include "discovery/discovery_engine.h"

namespace {

constexpr auto NEIGHBOUR_WAIT = std::chrono::milliseconds(1500);

// fe80::/10 fixes ten bits, so the third hex digit may be 8 to b. Testing the text works with a
// zone attached, as in "FE80::1%eth0".
bool link_local(const std::string& ip) {
    const std::string lower = ascii_lower(ip);
    return lower.rfind("fe8", 0) == 0 || lower.rfind("fe9", 0) == 0 || lower.rfind("fea", 0) == 0 ||
           lower.rfind("feb", 0) == 0;
}

// The address without its zone ("fe80::1%eth0" -> "fe80::1").
std::optional<Ipv6Bytes> address_of(const std::string& ip) {
    Ipv6Bytes bytes{};
    if (!parse_ipv6_address(ip.substr(0, ip.find('%')), bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<Ipv6Network> ipv6_link_target(const std::string& text) {
    const auto network = parse_ipv6_network(strip(text));
    if (!network || network->prefix > 64 || network->prefix < 10) return std::nullopt;
    std::vector<Ipv6Network> local;
    try {
        local = local_ipv6_networks();
    } catch (...) {
        diag_log().error("the IPv6 networks of this machine are unknown");
        return std::nullopt;
    }
    // Equal prefix lengths are required as well: a machine with fd00:1::5/64 accepts fd00:1::/64
    // but not fd00:1::/48, although that contains its address.
    for (const auto& own : local)
        if (own.prefix == network->prefix && network->contains(own.address)) return network;
    return std::nullopt;
}

std::vector<ArpEntry> parse_ipv6_neighbour_table(std::string_view text, const std::string& zone) {
    std::vector<ArpEntry> entries;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string t; fields >> t;) tokens.push_back(t);
        if (tokens.empty() || !address_of(tokens[0])) continue;
        const std::string state = tokens.back();
        if (state == "FAILED" || state == "INCOMPLETE") continue;
        ArpEntry entry;
        entry.ip = tokens[0];
        // A zone already present is left alone, so the text never carries two.
        if (link_local(entry.ip) && entry.ip.find('%') == std::string::npos && !zone.empty())
            entry.ip += "%" + zone;
        // Stopping one token early means a trailing "lladdr" has no value to read; the entry then
        // stays without a MAC and is dropped below.
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
            if (tokens[i] == "lladdr") entry.mac = ascii_lower(tokens[i + 1]);
        if (entry.mac) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ArpEntry> one_address_per_neighbour(std::vector<ArpEntry> entries,
                                                const std::optional<Ipv6Network>& link) {
    // Filtering comes before the MAC check below; otherwise an address outside the link could
    // claim a MAC and hide the same neighbour's address inside it.
    if (link)
        std::erase_if(entries, [&link](const ArpEntry& e) {
            const auto bytes = address_of(e.ip);
            return !bytes || !link->contains(*bytes);
        });
    // Addresses that are not link-local first, each group in its order.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const ArpEntry& e) { return !link_local(e.ip); });
    std::vector<ArpEntry> kept;
    std::set<std::string> macs, addresses;
    for (auto& e : entries) {
        if (!addresses.insert(ascii_lower(e.ip)).second) continue;
        // With fe80::1%eth0 and fd00::1 under one MAC, the partition puts fd00::1 first, so it
        // claims the MAC and the link-local entry is dropped here.
        if (e.mac && !macs.insert(*e.mac).second) continue;
        kept.push_back(std::move(e));
    }
    return kept;
}

std::vector<std::string> with_ipv6_neighbours(const std::vector<std::string>& ips,
                                              DiscoveryContext& ctx, ArpMap& macs) {
    const auto settings = ctx.settings.get();
    const auto link = ipv6_link_target(settings.target);
    // With the setting on but no link as target, the probe is called with nullopt and picks the
    // interface itself.
    if ((!settings.ipv6_neighbours && !link) || !ctx.probes.ipv6_neighbours) return ips;
    Ipv6LinkScan found;
    try {
        found = ctx.probes.ipv6_neighbours(link, NEIGHBOUR_WAIT);
    } catch (...) {
        diag_log().error("asking the link for IPv6 neighbours failed");
        return ips;
    }
    // A failure text does not end the work, since neighbours may have been found before it.
    if (!found.failure.empty())
        ctx.log("IPv6 neighbours: " + found.failure + " (" +
                std::to_string(found.neighbours.size()) + " found).");
    std::vector<std::string> all = ips;
    // Compared as exact text, zone included; it also grows during the merge, so a repeated
    // neighbour is added once.
    std::set<std::string> known(ips.begin(), ips.end());
    std::size_t added = 0;
    // In address order, as a range lists them (link-local ones after the others).
    std::stable_sort(found.neighbours.begin(), found.neighbours.end(),
                     [](const ArpEntry& a, const ArpEntry& b) {
                         const auto x = address_of(a.ip), y = address_of(b.ip);
                         // Unreadable addresses go last and compare equal to one another, which
                         // keeps the ordering valid for the sort.
                         if (!x || !y) return x.has_value() && !y;
                         if (link_local(a.ip) != link_local(b.ip)) return !link_local(a.ip);
                         return *x < *y;
                     });
    for (const auto& n : found.neighbours) {
        // Done before the duplicate test, so addresses already in `ips` get their MAC too.
        if (n.mac) macs[n.ip] = n.mac;
        if (known.insert(n.ip).second) {
            all.push_back(n.ip);
            ++added;
        }
    }
    // With three neighbours of which one was already listed, this reads "IPv6 neighbours on the
    // link: 3 (2 new)."
    ctx.log("IPv6 neighbours on the link: " + std::to_string(found.neighbours.size()) +
            (added == found.neighbours.size() ? "." : " (" + std::to_string(added) + " new)."));
    return all;
}
