#include "discovery/scan_document.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A port of a document: a whole number from 1 to 65535, written as one.
int port_number(const Json& value) {
    if (value.is_number_integer() && value.get<long long>() >= 1 && value.get<long long>() <= 65535)
        return value.get<int>();
    // Only a number is shown as it stands: a nested list could be longer than any line.
    const std::string shown = value.is_number()   ? value.dump()
                              : value.is_array()  ? "a list"
                              : value.is_object() ? "an object"
                              : value.is_string() ? "a text"
                                                  : value.dump();
    throw std::invalid_argument("a port is " + shown + ", not a port number");
}

std::optional<std::string> text_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw std::invalid_argument(std::string(key) + " is not text");
    return found->get<std::string>();
}

std::chrono::system_clock::time_point utc_field(const Json& doc, const char* key) {
    using namespace std::chrono;
    const auto text = text_field(doc, key);
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!text ||
        std::sscanf(text->c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ", &y, &mo, &d, &h, &mi, &sec) != 6)
        return {};
    const year_month_day date{year{y}, month{mo}, day{d}};
    if (!date.ok()) return {};
    return sys_days{date} + hours{h} + minutes{mi} + seconds{sec};
}

HostRecord host_of(const Json& j) {
    if (!j.is_object()) throw std::invalid_argument("a host is not an object");
    HostRecord host;
    host.ip = j.at("ip").get<std::string>();
    if (const auto e = j.find("evidence"); e != j.end() && e->is_array())
        for (const auto& item : *e)
            if (item.is_string()) host.evidence.push_back(item.get<std::string>());
    if (const auto r = j.find("rtt_ms"); r != j.end() && r->is_number())
        host.rtt_ms = r->get<double>();
    if (const auto p = j.find("ports"); p != j.end()) {
        if (p->is_null()) {
            host.probed = false;
        } else {
            if (!p->is_array()) throw std::invalid_argument("ports is not a list");
            for (const auto& port : *p) host.ports.push_back(port_number(port));
        }
    }
    host.mac = text_field(j, "mac");
    host.vendor = text_field(j, "vendor");
    host.mdns_name = text_field(j, "mdns_name");
    host.dns_name = text_field(j, "dns_name");
    if (const auto n = j.find("netbios"); n != j.end() && n->is_object())
        host.netbios = NetbiosInfo{text_field(*n, "name").value_or(""),
                                   text_field(*n, "workgroup").value_or(""), text_field(*n, "mac")};
    if (const auto s = j.find("snmp"); s != j.end() && s->is_object())
        host.snmp = SnmpInfo{{"sysName", text_field(*s, "sysName")},
                             {"sysDescr", text_field(*s, "sysDescr")},
                             {"sysUpTime", text_field(*s, "sysUpTime")}};
    return host;
}

}  // namespace

Result<ScanDocument> read_scan_document(const std::string& text) {
    try {
        const auto doc = Json::parse(text);
        if (!doc.is_object()) throw std::invalid_argument("the document is not an object");
        ScanDocument scan;
        scan.summary.range = text_field(doc, "range").value_or("");
        scan.summary.engine = text_field(doc, "engine").value_or("");
        scan.summary.started = utc_field(doc, "started");
        scan.summary.ended = utc_field(doc, "ended");
        const Json& hosts = doc.at("hosts");
        if (!hosts.is_array()) throw std::invalid_argument("hosts is not a list");
        for (const auto& host : hosts) scan.hosts.push_back(host_of(host));
        return scan;
    } catch (const std::exception& e) {
        return Failure{std::string("not a scan document: ") + e.what()};
    }
}
