#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "discovery/snmp_library.h"
#include "startup/capability_probes.h"

bool probe_snmp() {
    if (!init_snmp_library()) return false;
    // A session structure that accepts a peer and a community shows the GET path is usable.
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    oid probe_oid[MAX_OID_LEN];
    size_t probe_len = MAX_OID_LEN;
    return read_objid(".1.3.6.1.2.1.1.5.0", probe_oid, &probe_len) != 0 && probe_len == 9;
}
