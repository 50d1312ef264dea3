/*
 * Runs the reverse DNS and NetBIOS lookups of a scan: start() begins them for an address, and
 * complete() later collects the answers into the host record. A lookup that is switched off is a
 * null pointer, which each method tests first.
 */
#include "discovery/name_lookups.h"

#include "common/ip_address.h"
#include "discovery/discovery_engine.h"
#include "discovery/netbios_lookup.h"
#include "discovery/reverse_dns_lookups.h"

namespace {

bool is_loopback(const std::string& ip) {
    unsigned v4 = 0;
    if (parse_ipv4(ip, v4)) return (v4 >> 24) == 127;
    Ipv6Bytes v6{};
    if (!parse_ipv6_address(ip, v6)) return false;
    Ipv6Bytes one{};
    one[15] = 1;
    return v6 == one;
}

}  // namespace

NameLookups::NameLookups(const DiscoveryProbes& probes, const DiscoverySettings::Values& settings,
                         const StopEvent& stop)
    : stop_(stop) {
    if (!settings.prescan) return;
    if (settings.dns_names && probes.reverse_name)
        dns_ = std::make_unique<ReverseDnsLookups>(probes.reverse_name, NAME_LOOKUPS_AT_ONCE,
                                                   DNS_LOOKUP_LIMIT);
    if (settings.netbios_names && probes.netbios_port != 0)
        netbios_ = std::make_unique<NetbiosLookups>(NETBIOS_LOOKUP_LIMIT, probes.netbios_port);
}

NameLookups::~NameLookups() {
    if (netbios_) netbios_->stop();
}

void NameLookups::start(const std::string& ip) {
    if (dns_ && !is_loopback(ip)) dns_->start(ip);
    if (netbios_) netbios_->start(ip);
}

void NameLookups::complete(HostRecord& host) {
    if (dns_) host.dns_name = dns_->take(host.ip, &stop_);
    // The DNS wait may have ended because of a stop, and the NetBIOS wait is not given the stop
    // event, so it is tested here.
    if (netbios_ && !stop_.is_set()) host.netbios = netbios_->take(host.ip);
}
