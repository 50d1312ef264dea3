#pragma once

#include <cstdint>
#include <memory>

// The system-wide count of bytes received over all network interfaces, as the system reports
// it; it may go backwards (an interface removed, a counter wrapped).
class RxByteCounter {
  public:
    virtual ~RxByteCounter() = default;
    // Throws NorvaneError when the system will not tell.
    virtual std::uint64_t read() = 0;
};

std::shared_ptr<RxByteCounter> system_rx_counter();
