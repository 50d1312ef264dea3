#include "monitor/rx_counter.h"

std::uint64_t received_by_adapters(const std::vector<InterfaceCounterRow>& rows) {
    std::uint64_t total = 0;
    for (const InterfaceCounterRow& row : rows)
        if (row.up && !row.filter && !row.loopback && !row.tunnel) total += row.in_octets;
    return total;
}
