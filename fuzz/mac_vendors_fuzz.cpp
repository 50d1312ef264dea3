// Any bytes as the IEEE registry's oui.csv: the reader takes what it can and looks MACs up.
#include <cstdint>
#include <filesystem>

#include "discovery/mac_vendors.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz_file("oui.csv", data, size).parent_path();
    const auto vendors = MacVendors::load(folder);
    if (vendors)
        for (const char* mac : {"00:00:0c:01:02:03", "70-b3-d5-12-34-56", "ff:ff:ff:ff:ff:ff"})
            (void)vendors->lookup(mac);
    return 0;
}
