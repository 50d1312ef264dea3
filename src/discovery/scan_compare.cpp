#include "discovery/scan_compare.h"

#include <map>
#include <set>

#include "common/text.h"
#include "discovery/discovery_report.h"

namespace {

std::string ports_or_dash(const std::vector<int>& ports) {
    return ports.empty() ? "-" : ports_text(ports);
}

std::map<std::string, std::string> names_by_source(const HostRecord& host) {
    std::map<std::string, std::string> names;
    for (const auto& [name, source] : host_names(host)) names.emplace(source, name);
    return names;
}

std::vector<std::string> differences(const HostRecord& before, const HostRecord& now) {
    std::vector<std::string> what;
    const std::string mac = now.mac.value_or(""), seen_mac = before.mac.value_or("");
    if (!mac.empty() && !seen_mac.empty() && mac != seen_mac)
        what.push_back("MAC " + display_text(seen_mac) + " -> " + display_text(mac));
    // Ports not asked in one of the scans are unknown there, not closed.
    if (now.probed && before.probed && now.ports != before.ports)
        what.push_back("ports " + ports_or_dash(before.ports) + " -> " + ports_or_dash(now.ports));
    const auto earlier = names_by_source(before);
    for (const auto& [source, name] : names_by_source(now))
        if (const auto e = earlier.find(source); e != earlier.end() && e->second != name)
            what.push_back(name_source_label(source) + " name " + display_text(e->second) + " -> " +
                           display_text(name));
    return what;
}

// Each host's address, with its best name when the scan knows one: "10.0.0.5 (printer.lan)".
std::map<std::string, std::string> shown_names(const std::vector<HostRecord>& hosts) {
    std::map<std::string, std::string> shown;
    for (const auto& h : hosts) {
        const auto names = host_names(h);
        shown.emplace(h.ip, display_text(h.ip) +
                                (names.empty() ? "" : " (" + display_text(names[0].name) + ")"));
    }
    return shown;
}

}  // namespace

std::vector<HostChange> compare_scans(const std::vector<HostRecord>& before,
                                      const std::vector<HostRecord>& now) {
    std::map<std::string, const HostRecord*> current;
    for (const auto& host : now) current.emplace(host.ip, &host);
    std::set<std::string> known;
    std::vector<HostChange> changes;
    for (const auto& host : before) {
        if (!known.insert(host.ip).second) continue;
        const auto found = current.find(host.ip);
        if (found == current.end()) {
            changes.push_back({HostChange::Kind::Gone, host.ip, {}});
        } else if (auto what = differences(host, *found->second); !what.empty()) {
            changes.push_back({HostChange::Kind::Changed, host.ip, std::move(what)});
        }
    }
    std::set<std::string> added;
    for (const auto& host : now)
        if (!known.count(host.ip) && added.insert(host.ip).second)
            changes.push_back({HostChange::Kind::New, host.ip, {}});
    return changes;
}

std::vector<std::string> change_lines(const std::vector<HostChange>& changes) {
    std::vector<std::string> lines;
    for (const auto& c : changes) {
        const std::string ip = display_text(c.ip);
        switch (c.kind) {
            case HostChange::Kind::New:
                lines.push_back("+ " + ip + " appeared");
                break;
            case HostChange::Kind::Gone:
                lines.push_back("- " + ip + " vanished");
                break;
            case HostChange::Kind::Changed:
                for (const auto& w : c.what) lines.push_back("~ " + ip + " " + w);
                break;
        }
    }
    return lines;
}

std::string change_summary(const std::vector<HostChange>& changes,
                           const std::vector<HostRecord>& before,
                           const std::vector<HostRecord>& now) {
    const auto was = shown_names(before), is = shown_names(now);
    const auto shown = [](const std::map<std::string, std::string>& names, const std::string& ip) {
        const auto found = names.find(ip);
        return found == names.end() ? display_text(ip) : found->second;
    };
    std::vector<std::string> fresh, gone, changed;
    for (const auto& c : changes) {
        if (c.kind == HostChange::Kind::New) fresh.push_back(shown(is, c.ip));
        if (c.kind == HostChange::Kind::Gone) gone.push_back(shown(was, c.ip));
        if (c.kind == HostChange::Kind::Changed) {
            std::string what;
            for (const auto& w : c.what) what += (what.empty() ? "" : ", ") + w;
            changed.push_back(shown(is, c.ip) + " [" + what + "]");
        }
    }
    if (fresh.empty() && gone.empty() && changed.empty()) return "No changes.";
    std::vector<std::string> parts;
    const auto part = [&parts](const std::vector<std::string>& hosts, const std::string& one,
                               const std::string& many) {
        if (hosts.empty()) return;
        std::string list;
        for (const auto& h : hosts) list += (list.empty() ? "" : ", ") + h;
        parts.push_back(std::to_string(hosts.size()) + " " + (hosts.size() == 1 ? one : many) +
                        ": " + list);
    };
    part(fresh, "new device", "new devices");
    part(gone, "gone", "gone");
    part(changed, "changed", "changed");
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}
