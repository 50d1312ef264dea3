#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The system-wide count of bytes received over all network interfaces, as the system reports
// it; it may go backwards (an interface removed, a counter wrapped).
class RxByteCounter {
  public:
    virtual ~RxByteCounter() = default;
    // Throws NorvaneError when the system will not tell.
    virtual std::uint64_t read() = 0;
};

std::shared_ptr<RxByteCounter> system_rx_counter();

// One row of Windows' interface table, as far as counting received bytes goes.
struct InterfaceCounterRow {
    bool filter = false;    // an NDIS filter instance: its adapter's traffic over again
    bool loopback = false;  // never leaves the machine
    bool tunnel = false;    // carried inside another adapter's traffic
    bool up = false;
    std::uint64_t in_octets = 0;
};

// The bytes received by the adapters that are up, each counted once: filter instances,
// loopback and tunnels are left out (Windows lists a filter row beside its adapter with the
// same counters, so summing every row reads several times too high).
std::uint64_t received_by_adapters(const std::vector<InterfaceCounterRow>& rows);
