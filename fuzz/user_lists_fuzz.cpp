// Any text a user types as a Discovery target or a port list: the range parser gives addresses
// or a reason, the port list only ports from 1 to 65535.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/diagnostic_log.h"
#include "console/port_scan.h"
#include "discovery/range_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_target_range_checked(text);
    try {
        for (const int port : parse_port_list(text))
            if (port < 1 || port > 65535) std::abort();
    } catch (const NorvaneError&) {
        // what is wrong with the text, as the port scanner tells it
    }
    return 0;
}
