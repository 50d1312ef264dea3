#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/interface_addresses.h"
#include "common/peer_address.h"

// The networks the window's agent answers: loopback and the networks of this machine's
// interfaces, but none wider than a /8 (an interface that reports a prefix of 0 would let every
// peer in). Throws NorvaneError with the system's reason when the interfaces cannot be read.
std::vector<Ipv4Network> local_agent_networks();
// The same for IPv6: ::1 and the networks of this machine's interfaces, none wider than a /48.
std::vector<Ipv6Network> local_agent_ipv6_networks();

// The peers a service answers: exactly some networks (none: every peer), or this machine's own
// networks and some more. This machine's networks are read anew for each peer, so a service
// started before the network came up, or on a laptop that moves, answers the networks it sits on
// now and no longer those it left. Copies share their state; safe from any thread.
class AllowedPeers {
  public:
    using NetworkReader = std::function<std::vector<Ipv4Network>()>;
    using Ipv6NetworkReader = std::function<std::vector<Ipv6Network>()>;

    // Exactly `networks` and `networks6`; every peer when both are empty.
    AllowedPeers(std::vector<Ipv4Network> networks = {}, std::vector<Ipv6Network> networks6 = {});
    AllowedPeers(std::initializer_list<Ipv4Network> networks)
        : AllowedPeers(std::vector<Ipv4Network>(networks)) {}
    // This machine's networks as `read` gives them at each peer, and `extra`. When a read fails,
    // the last good one (at first loopback alone) stands, with the reason in the diagnostic log.
    // IPv6 peers likewise, from `read6` and `extra6`.
    static AllowedPeers local_and(std::vector<Ipv4Network> extra,
                                  NetworkReader read = local_agent_networks,
                                  std::vector<Ipv6Network> extra6 = {},
                                  Ipv6NetworkReader read6 = local_agent_ipv6_networks);

    bool allows(const PeerAddress& peer) const;
    bool everyone() const;
    // For a start-up line: "10.8.0.0/24, 10.9.0.0/24", "this machine's networks (now
    // 127.0.0.0/8, 192.168.1.0/24) and 10.8.0.0/24", or "every peer"; the IPv6 networks too
    // with `ipv6` (for a listener that takes IPv6 peers).
    std::string describe_now(bool ipv6 = false) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Networks listed in a text file, one a line ("10.8.0.0/24"; empty lines and lines starting with
// '#' are skipped). A missing file lists none and says nothing; a line that is no network is
// left out and named in `problems` ("agent_allow.txt line 3: 'x' is not a network such as
// 10.8.0.0/24"), as is a file that cannot be read, with the system's reason.
struct NetworkList {
    std::vector<Ipv4Network> networks;
    std::vector<std::string> problems;
};
NetworkList read_network_list(const std::string& path);
