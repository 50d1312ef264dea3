/*
 * Gives a site its name from the addresses of its range, and turns such a name into a file name.
 * The addresses are read as numbers, sorted and gathered into runs of neighbours, so order,
 * repeats and spelling of the typed range do not matter. A single run that is exactly the hosts of
 * a network is written as that network, other runs as first and last address. The file name keeps
 * plain characters and adds a hash where the name had to be altered.
 */
#include "metrics/site_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/ip_address.h"
#include "common/text.h"

namespace {

constexpr std::size_t LONGEST_PLAIN_NAME = 64;

// The hosts a network of `prefix` bits starting at `network` expands to.
std::pair<std::uint32_t, std::uint32_t> network_hosts(std::uint32_t network, int prefix) {
    // A shift by 32 bits is undefined, so prefix 0 gets size 0, and size - 1 then wraps to the
    // last address of all. For a /24 the size is 256 and last is network + 255.
    const std::uint32_t size = prefix == 0 ? 0 : (std::uint32_t{1} << (32 - prefix));
    const std::uint32_t last = network + (size - 1);
    // A /31 and a /32 have no network or broadcast address to leave out; larger networks lose
    // their first and last address.
    if (prefix >= 31) return {network, last};
    return {network + 1, last - 1};
}

// The network whose hosts are exactly first..last, as "a.b.c.d/n"; empty when there is none.
std::string as_network(std::uint32_t first, std::uint32_t last) {
    for (int prefix = 1; prefix <= 32; ++prefix) {
        const std::uint32_t mask = prefix == 32 ? ~0u : ~((std::uint32_t{1} << (32 - prefix)) - 1);
        const std::uint32_t network = first & mask;
        if (network_hosts(network, prefix) == std::pair{first, last})
            return ipv4_text(network) + "/" + std::to_string(prefix);
    }
    return {};
}

// "a.b.c.d", "a.b.c.d-e" within one /24, else "a.b.c.d-e.f.g.h".
std::string as_run(std::uint32_t first, std::uint32_t last) {
    if (first == last) return ipv4_text(first);
    // The same upper 24 bits mean the same /24, so the last byte is enough for the end.
    if ((first >> 8) == (last >> 8)) return ipv4_text(first) + "-" + std::to_string(last & 0xff);
    return ipv4_text(first) + "-" + ipv4_text(last);
}

}  // namespace

std::string site_of_range(std::string_view typed, const std::vector<std::string>& addresses) {
    std::vector<std::uint32_t> values;
    values.reserve(addresses.size());
    for (const auto& address : addresses) {
        unsigned value = 0;
        // One address that is not IPv4 makes the whole range keep its typed text, even if the
        // others are IPv4.
        if (!parse_ipv4(address, value)) return strip(typed);
        values.push_back(value);
    }
    if (values.empty()) return strip(typed);
    // The runs below need ascending values without repeats: a repeated address would otherwise
    // start a run of its own.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const std::uint32_t v : values) {
        if (!runs.empty() && runs.back().second + 1 == v)
            runs.back().second = v;
        else
            runs.emplace_back(v, v);
    }
    if (runs.size() == 1 && runs[0].first != runs[0].second)
        if (std::string network = as_network(runs[0].first, runs[0].second); !network.empty())
            return network;
    std::string text;
    for (const auto& [first, last] : runs) {
        if (!text.empty()) text.push_back(',');
        text.append(as_run(first, last));
    }
    return text;
}

std::string site_file_name(std::string_view site) {
    std::string name;
    // An empty name, a long one and one with a leading dot count as changed from the start, so
    // they get the hash even if each character is plain.
    bool changed = site.empty() || site.size() > LONGEST_PLAIN_NAME || site[0] == '.';
    for (const char c : site.substr(0, LONGEST_PLAIN_NAME)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // A leading dot becomes '_', so the file is neither hidden nor "..": ".a" starts as "_a".
        name += plain && !(name.empty() && c == '.') ? c : '_';
        changed = changed || !plain;
    }
    if (changed) {
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
        // Runs over the whole name, not the 64 characters kept, so long names that differ only at
        // the end get different input. The cast keeps bytes above 127 from being sign-extended.
        for (const char c : site) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name.push_back('-');
        name.append(hex);
    }
    name.append(".json");
    return name;
}
