#include "startup/capability_probes.h"

// Without a capture driver, Windows sends the ARP requests itself: the IP Helper's SendARP
// resolves neighbours on every Windows (discovery/arp_scan_win.cpp).
bool probe_packet_capture() {
    return true;
}
