#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <memory>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"
#include "core/capabilities.h"
#include "discovery/probes.h"
#include "discovery/snmp_library.h"
#include "discovery/snmp_value.h"

namespace {

struct SessionCloser {
    void operator()(void* session) const { snmp_sess_close(session); }
};
struct PduFree {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};

long version_code(const std::string& version) {
    if (version == "1" || version == "v1") return SNMP_VERSION_1;
    if (version == "2c" || version == "v2c" || version == "2") return SNMP_VERSION_2c;
    throw NorvaneError("unsupported SNMP version '" + version + "' (use 1 or 2c)");
}

std::optional<std::string> value_text(const netsnmp_variable_list& v) {
    switch (v.type) {
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
            return octet_string_text(v.val.string, v.val_len);
        case ASN_INTEGER:
            return std::to_string(*v.val.integer);
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            return std::to_string(static_cast<unsigned long>(*v.val.integer) & 0xFFFFFFFFul);
        case ASN_COUNTER64:
            return std::to_string((static_cast<unsigned long long>(v.val.counter64->high) << 32) |
                                  v.val.counter64->low);
        case ASN_IPADDRESS:
            if (v.val_len != 4) return std::nullopt;
            return ipv4_text((static_cast<unsigned>(v.val.string[0]) << 24) |
                             (static_cast<unsigned>(v.val.string[1]) << 16) |
                             (static_cast<unsigned>(v.val.string[2]) << 8) | v.val.string[3]);
        case ASN_OBJECT_ID: {
            std::string out;
            for (std::size_t i = 0; i < v.val_len / sizeof(oid); ++i) {
                if (i) out += '.';
                out += std::to_string(v.val.objid[i]);
            }
            return out.empty() ? std::nullopt : std::optional<std::string>(out);
        }
        default:
            // NULL, and the exceptions noSuchObject, noSuchInstance and endOfMibView that a v2c
            // agent sends with error status 0: nothing was read, as with a v1 noSuchName.
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> snmp_get_single(const std::string& ip, const std::string& community,
                                           const std::string& oid_text, const std::string& version,
                                           int port, double timeout, int retries) {
    if (!capabilities().has_snmp) return std::nullopt;
    try {
        if (!init_snmp_library()) throw NorvaneError("the SNMP library could not be set up");
        netsnmp_session setup;
        snmp_sess_init(&setup);
        const bool v6 = ip.find(':') != std::string::npos;
        std::string peer = (v6 ? "udp6:[" + ip + "]" : "udp:" + ip) + ":" + std::to_string(port);
        setup.peername = peer.data();
        setup.version = version_code(version);
        std::string community_bytes = community;
        setup.community = reinterpret_cast<u_char*>(community_bytes.data());
        setup.community_len = community_bytes.size();
        setup.timeout = static_cast<long>(timeout * 1'000'000);
        setup.retries = retries;
        // One session per request: sessions are not shared between threads.
        std::unique_ptr<void, SessionCloser> session(snmp_sess_open(&setup));
        if (!session) throw NorvaneError("cannot open an SNMP session to " + peer);

        oid name[MAX_OID_LEN];
        size_t name_len = MAX_OID_LEN;
        const std::string absolute =
            oid_text.empty() || oid_text[0] == '.' ? oid_text : "." + oid_text;
        if (!read_objid(absolute.c_str(), name, &name_len))
            throw NorvaneError("not an OID: '" + oid_text + "'");
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(request, name, name_len);
        netsnmp_pdu* raw_response = nullptr;
        const int status = snmp_sess_synch_response(session.get(), request, &raw_response);
        std::unique_ptr<netsnmp_pdu, PduFree> response(raw_response);
        // No response, a transport failure or an error status are ordinary negative answers.
        if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR ||
            !response->variables)
            return std::nullopt;
        return value_text(*response->variables);
    } catch (...) {
        diag_log().error("snmp_get_single failed");
        return std::nullopt;
    }
}

std::optional<SnmpInfo> snmp_poll_basic(const std::string& ip, const std::string& community,
                                        const std::string& version, int port) {
    if (!capabilities().has_snmp) return std::nullopt;
    try {
        SnmpInfo info;
        for (const auto& [key, oid] :
             {std::pair{"sysName", "1.3.6.1.2.1.1.5.0"}, std::pair{"sysDescr", "1.3.6.1.2.1.1.1.0"},
              std::pair{"sysUpTime", "1.3.6.1.2.1.1.3.0"}})
            info.emplace_back(key, snmp_get_single(ip, community, oid, version, port, 2.0, 1));
        return info;
    } catch (...) {
        diag_log().error("snmp_poll_basic failed");
        return std::nullopt;
    }
}
