#include <pcap/pcap.h>

#include "common/interface_addresses.h"
#include "discovery/capture_device.h"
#include "startup/capability_probes.h"

bool probe_packet_capture() {
    const std::string iface = default_route_interface();
    if (iface.empty()) return false;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(capture_device_name(iface).c_str(), errbuf);
    if (!handle) return false;
    pcap_set_snaplen(handle, 128);
    pcap_set_timeout(handle, 100);
    // Activation needs the right to open raw sockets (root, or cap_net_raw on the binary),
    // which is exactly what sending ARP frames needs.
    const int rc = pcap_activate(handle);
    const bool ok = rc >= 0 && pcap_datalink(handle) == DLT_EN10MB;
    pcap_close(handle);
    return ok;
}
