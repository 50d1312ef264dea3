#include "startup/capability_probes.h"

bool probe_packet_capture() {
    return false;
}
