#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The system-wide count of bytes received over the network interfaces since the counter was
// made: it only grows, by what each interface received between two readings.
class RxByteCounter {
  public:
    virtual ~RxByteCounter() = default;
    // Throws NorvaneError when the system will not tell.
    virtual std::uint64_t read() = 0;
};

std::shared_ptr<RxByteCounter> system_rx_counter();

// One interface's running total of received bytes, under the system's identity for it.
struct InterfaceReading {
    std::string key;
    std::uint64_t received = 0;
};

// Adds up what each interface received between readings. An interface's running total is
// taken as a starting point, never as traffic: one that appears, or comes back up (Windows
// lists it again with everything it received before), adds nothing until its next reading;
// one whose total went down (reset, wrapped) adds nothing for that reading.
class ReceivedBytesTotal {
  public:
    std::uint64_t add(const std::vector<InterfaceReading>& readings);

  private:
    std::map<std::string, std::uint64_t> last_;
    std::uint64_t total_ = 0;
};

// One row of Windows' interface table, as far as counting received bytes goes.
struct InterfaceCounterRow {
    bool filter = false;    // an NDIS filter instance: its adapter's traffic over again
    bool loopback = false;  // never leaves the machine
    bool tunnel = false;    // carried inside another adapter's traffic
    bool up = false;
    std::uint64_t in_octets = 0;
    bool connector = false;  // a physical adapter (a connector is present)
    std::uint64_t luid = 0;  // InterfaceLuid: the row's identity while the system runs
};

// The rows whose traffic counts, each adapter once: up, and not a filter instance (Windows
// lists one beside its adapter with the same counters). Where physical adapters are up, only
// they count: everything that reaches the machine crosses one of them exactly once, while a
// Hyper-V or WSL vEthernet adapter carries traffic its physical adapter also carries (or that
// never leaves the machine), and a VPN adapter the decrypted copy of traffic the physical
// adapter carries encrypted. Without any (a virtual machine's adapters), every adapter that is
// not loopback or a tunnel counts.
std::vector<InterfaceReading> counted_adapters(const std::vector<InterfaceCounterRow>& rows);
