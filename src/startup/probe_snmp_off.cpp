#include "startup/capability_probes.h"

bool probe_snmp() {
    return false;
}
