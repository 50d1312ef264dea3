#include "discovery/arp_network.h"

#include <algorithm>
#include <string>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"

namespace {

// A /16 is the largest network swept: 65,536 requests already take a while to answer.
constexpr int SMALLEST_PREFIX = 16;

}  // namespace

ArpNetwork parse_arp_network(std::string_view text) {
    const std::string shown(text);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const auto slash = text.find('/');
    unsigned address = 0;
    if (slash == std::string_view::npos || !parse_ipv4(text.substr(0, slash), address))
        throw NorvaneError("not an IPv4 network in prefix notation: '" + shown + "'");
    const std::string_view digits = text.substr(slash + 1);
    const bool well_formed =
        !digits.empty() && digits.size() <= 2 && !(digits.size() == 2 && digits[0] == '0') &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int prefix = well_formed ? std::stoi(std::string(digits)) : -1;
    if (prefix < 0 || prefix > 32)
        throw NorvaneError("not an IPv4 network in prefix notation: '" + shown + "'");
    if (prefix < SMALLEST_PREFIX)
        throw NorvaneError("network '" + shown + "' has more than 65,536 addresses (larger than /" +
                           std::to_string(SMALLEST_PREFIX) + "); sweep it in parts");
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
    const auto mask = static_cast<std::uint32_t>(~(size - 1));
    return {address & mask, size};
}
