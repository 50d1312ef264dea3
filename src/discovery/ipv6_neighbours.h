#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/interface_addresses.h"
#include "discovery/host_record.h"

struct DiscoveryContext;

// What asking the local link for its IPv6 neighbours gave: each neighbour's address (a
// link-local one with its zone, "fe80::1%eth0") and the MAC the neighbour table holds for it,
// and why the asking fell short when it did (the neighbours found so far are still listed).
struct Ipv6LinkScan {
    std::vector<ArpEntry> neighbours;
    std::string failure;
};

// Asks the link of `link`'s interface (the default-route interface without one, or when every
// interface holds `link`, as each holds fe80::/64) for its IPv6 neighbours: an ICMPv6 echo
// request to all nodes (ff02::1) from its link-local address and from each of its other
// addresses, the replies gathered for `wait`, then the system's neighbour table for their
// MACs. Only neighbours inside `link` are kept when it is given. A neighbour that answered for
// several addresses is listed once, by its first address that is not link-local.
Ipv6LinkScan ipv6_link_neighbours(const std::optional<Ipv6Network>& link,
                                  std::chrono::milliseconds wait);

// An IPv6 network that a scan asks the link for instead of listing its addresses: one of this
// machine's own networks (fe80::/64 included) of a prefix too short to sweep (64 or less), as
// "fd00:4e56:1::/64". Nullopt for any other text.
std::optional<Ipv6Network> ipv6_link_target(const std::string& text);

// The neighbours of `ip -6 neigh show` output: address and MAC ("lladdr") of each entry that
// has one and is not FAILED or INCOMPLETE, link-local addresses given `zone`.
std::vector<ArpEntry> parse_ipv6_neighbour_table(std::string_view text, const std::string& zone);

// Keeps one address per MAC (the first that is not link-local, else the first), and only the
// addresses inside `link` when it is given; entries without a MAC are kept as they are.
std::vector<ArpEntry> one_address_per_neighbour(std::vector<ArpEntry> entries,
                                                const std::optional<Ipv6Network>& link);

// The addresses a scan sweeps: `ips`, then the link's IPv6 neighbours not among them when the
// settings ask for them or the target is an IPv6 link (`ipv6_link_target`); their MACs into
// `macs`. Said in the output log ("IPv6 neighbours on the link: 3.").
std::vector<std::string> with_ipv6_neighbours(const std::vector<std::string>& ips,
                                              DiscoveryContext& ctx, ArpMap& macs);
