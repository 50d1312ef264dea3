#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "common/interface_addresses.h"
#include "core/capabilities.h"
#include "lab/lab_guard.h"
#include "lab/lab_layout.h"
#include "startup/capability_probes.h"

namespace lab {
ProbeResults& probe_results() {
    static ProbeResults results;
    return results;
}
}  // namespace lab

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) listing = true;
    // Listing sends nothing; everything else runs inside the lab only.
    if (!listing) lab::require_lab_namespace();
    testing::InitGoogleTest(&argc, argv);
    if (!listing) {
        // The start-up probes, once and before any thread: probe_snmp() also initialises net-snmp.
        auto& probed = lab::probe_results();
        probed.snmp = probe_snmp();
        probed.packet_capture = probe_packet_capture();
        Capabilities caps;
        caps.has_snmp = true;
        caps.has_packet_capture = true;
        set_capabilities(caps);
        std::printf("lab: probe_snmp=%d probe_packet_capture=%d default route interface '%s'\n",
                    probed.snmp, probed.packet_capture, default_route_interface().c_str());
        std::fflush(stdout);
    }
    return RUN_ALL_TESTS();
}
