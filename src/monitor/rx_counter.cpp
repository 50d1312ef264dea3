#include "monitor/rx_counter.h"

#include <algorithm>

std::uint64_t ReceivedBytesTotal::add(const std::vector<InterfaceReading>& readings) {
    std::map<std::string, std::uint64_t> now;
    for (const InterfaceReading& reading : readings) {
        now[reading.key] = reading.received;
        const auto before = last_.find(reading.key);
        if (before != last_.end() && reading.received >= before->second)
            total_ += reading.received - before->second;
    }
    last_ = std::move(now);
    return total_;
}

std::vector<InterfaceReading> counted_adapters(const std::vector<InterfaceCounterRow>& rows) {
    const bool physical_up = std::any_of(rows.begin(), rows.end(), [](const auto& row) {
        return row.up && !row.filter && row.connector;
    });
    std::vector<InterfaceReading> counted;
    for (const InterfaceCounterRow& row : rows) {
        if (!row.up || row.filter) continue;
        if (physical_up ? !row.connector : (row.loopback || row.tunnel)) continue;
        counted.push_back({std::to_string(row.luid), row.in_octets});
    }
    return counted;
}
