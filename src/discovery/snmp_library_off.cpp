#include "discovery/snmp_library.h"

bool init_snmp_library() {
    return false;
}
