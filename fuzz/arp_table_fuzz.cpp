// Any text as the output of the system's ARP table program (whatever a device's name or a
// localised system puts there): every entry has an address with three dots.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/probes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const ArpEntry& e :
         parse_arp_table(std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::size_t dots = 0;
        for (const char c : e.ip) dots += c == '.';
        if (dots != 3) std::abort();
    }
    return 0;
}
