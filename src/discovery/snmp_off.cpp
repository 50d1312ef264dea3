#include "discovery/probes.h"

// Built without the SNMP client.
std::optional<std::string> snmp_get_single(const std::string&, const std::string&,
                                           const std::string&, const std::string&, int, double,
                                           int) {
    return std::nullopt;
}

std::optional<SnmpInfo> snmp_poll_basic(const std::string&, const std::string&, const std::string&,
                                        int) {
    return std::nullopt;
}
