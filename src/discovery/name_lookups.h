#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/stop_event.h"
#include "discovery/discovery_settings.h"
#include "discovery/host_record.h"

struct DiscoveryProbes;
class ReverseDnsLookups;
class NetbiosLookups;

// How many names are asked at once, and how long one answer is waited for.
inline constexpr std::size_t NAME_LOOKUPS_AT_ONCE = 32;
inline constexpr std::chrono::milliseconds DNS_LOOKUP_LIMIT{1500};
inline constexpr std::chrono::milliseconds NETBIOS_LOOKUP_LIMIT{1000};

// The names a scan looks up for each host it finds, beside its probes: the reverse DNS name
// and the NetBIOS node status, as the settings ask (neither with the pre-scan off). Hosts are
// started as they are found and completed when they are probed, so the lookups overlap the
// sweep and the probes. Loopback addresses get no DNS question: the network's resolver has
// nothing to say of this machine's own addresses.
class NameLookups {
  public:
    NameLookups(const DiscoveryProbes& probes, const DiscoverySettings::Values& settings,
                const StopEvent& stop);
    ~NameLookups();
    NameLookups(const NameLookups&) = delete;
    NameLookups& operator=(const NameLookups&) = delete;

    void start(const std::string& ip);
    // Fills the host's DNS name and NetBIOS status with what came, waiting for its answers (at
    // most about the lookups' limits; not at all once the stop request is set).
    void complete(HostRecord& host);

  private:
    const StopEvent& stop_;
    std::unique_ptr<ReverseDnsLookups> dns_;
    std::unique_ptr<NetbiosLookups> netbios_;
};
