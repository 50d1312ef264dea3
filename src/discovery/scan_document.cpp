#include "discovery/scan_document.h"

#include <ctime>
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
    const auto text = text_field(doc, key);
    std::tm tm{};
    if (!text || std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &tm.tm_year, &tm.tm_mon,
                             &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return {};
    // Days from the civil date (proleptic Gregorian), so no time zone is involved.
    const int y = tm.tm_year - (tm.tm_mon <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned m = static_cast<unsigned>(tm.tm_mon);
    const unsigned doy =
        (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(tm.tm_mday) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097LL + static_cast<long long>(doe) - 719468;
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec));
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
