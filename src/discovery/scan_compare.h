#pragma once

#include <string>
#include <vector>

#include "discovery/host_record.h"

// How one host differs between an earlier scan and a later one.
struct HostChange {
    enum class Kind { New, Gone, Changed };
    Kind kind = Kind::Changed;
    std::string ip;
    // What changed, for Changed: "MAC {before} -> {now}", "ports {before} -> {now}" ("-" for
    // none), "{source} name {before} -> {now}" (source as people write it, "DNS name a -> b").
    std::vector<std::string> what;
};

// The hosts that appeared, vanished, or changed their MAC, open ports or names: the earlier
// scan's hosts in their order (gone or changed), then the new ones in theirs. A MAC counts only
// when both scans know one; ports only when both scans probed the host; a name only when both
// scans have one from the same source (a lookup that got no answer is no change).
std::vector<HostChange> compare_scans(const std::vector<HostRecord>& before,
                                      const std::vector<HostRecord>& now);

// One line per change, as `norvane-cli scan --diff` prints them:
//   "+ 10.0.0.5 appeared", "- 10.0.0.9 vanished", "~ 10.0.0.7 ports 22 -> 22,443"
std::vector<std::string> change_lines(const std::vector<HostChange>& changes);

// The changes in one sentence: "2 new devices: 10.0.0.5, 10.0.0.6; 1 gone: 10.0.0.9; 1 changed:
// 10.0.0.7 (ports 22 -> 22,443)"; "No changes." when there are none. Each host is named by its
// address and, when known in the scan it belongs to, its best name ("10.0.0.5 (printer.lan)").
std::string change_summary(const std::vector<HostChange>& changes,
                           const std::vector<HostRecord>& before,
                           const std::vector<HostRecord>& now);
