#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/host_record.h"

// What changed between an earlier scan (its JSON document, as --json writes it) and the hosts
// found now (compare_scans, change_lines): one line per host that appeared or vanished and per
// change of its MAC, open ports or a name, in the order of the earlier then the new list:
//   "+ 10.0.0.5 appeared"
//   "- 10.0.0.9 vanished"
//   "~ 10.0.0.7 MAC 02:00:00:00:00:07 -> 02:00:00:00:00:70"
//   "~ 10.0.0.7 ports 22 -> 22,443"
//   "~ 10.0.0.7 DNS name old.lan -> new.lan"
// Fails with the reason when the earlier document cannot be read as a scan.
Result<std::vector<std::string>> scan_changes(const std::string& previous_json,
                                              const std::vector<HostRecord>& now);
