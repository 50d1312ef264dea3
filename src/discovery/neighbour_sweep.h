#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "discovery/arp_network.h"
#include "discovery/host_record.h"

// Asks the system for one neighbour's MAC (it sends the ARP requests itself and waits its own
// time): the MAC as lower-case colon hex when the address answered, nullopt when it did not,
// or the reason the system could not ask.
using NeighbourResolver = std::function<Result<std::optional<std::string>>(std::uint32_t)>;

// Resolves every address of `network` with `resolve`, up to `parallel` at once and started at
// most `rate` per second (0: no pacing). `on_answer` hears each answer as it comes, on the
// calling thread. The sweep fails only when the system could ask about none of the addresses
// (the first reason); addresses it could not ask about are counted in the diagnostic log.
ArpSweep neighbour_sweep(const ArpNetwork& network, const NeighbourResolver& resolve,
                         const std::function<void(const ArpEntry&)>& on_answer, double rate,
                         int parallel);
