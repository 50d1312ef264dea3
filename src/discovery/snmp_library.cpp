#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <mutex>
#include <string>

#include "common/diagnostic_log.h"
#include "common/socket_start.h"
#include "core/constants.h"
#include "discovery/snmp_library.h"

namespace {
bool initialise() {
    // The library opens its sockets without readying the system's sockets itself.
    if (const Status started = start_sockets(); !started) {
        diag_log().error("the SNMP client cannot start", started.error());
        return false;
    }
    // Without these the library loads hundreds of MIB modules and reads config files,
    // printing complaints for each one it cannot find.
    netsnmp_setenv("MIBS", "", 1);
    netsnmp_setenv("MIBDIRS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    // Without a handler of its own the library prints to stderr, e.g. on creating its cache
    // dir.
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    init_snmp(std::string(APP_NAME).c_str());
    return true;
}
}  // namespace

bool init_snmp_library() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = initialise(); });
    return ok;
}
