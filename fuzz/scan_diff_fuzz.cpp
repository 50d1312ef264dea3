// Any file given to --diff as the earlier scan: a scan document's changes or the reason it is
// none, never a crash; no line it prints breaks in two.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/scan_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HostRecord now;
    now.ip = "198.18.1.10";
    now.mac = "02:aa:bb:cc:dd:10";
    now.ports = {22, 80};
    const auto changes =
        scan_changes(std::string(reinterpret_cast<const char*>(data), size), {now});
    if (changes)
        for (const std::string& line : *changes)
            if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
                std::abort();
    return 0;
}
