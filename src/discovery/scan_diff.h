#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/host_record.h"

// What changed between an earlier scan (its JSON document, as --json writes it) and the hosts
// found now: one line per host that appeared, vanished, or changed its MAC or open ports, in
// address order of the earlier then the new list:
//   "+ 10.0.0.5 appeared"
//   "- 10.0.0.9 vanished"
//   "~ 10.0.0.7 MAC 02:00:00:00:00:07 -> 02:00:00:00:00:70"
//   "~ 10.0.0.7 ports 22 -> 22,443"
// Fails with the reason when the earlier document cannot be read as a scan.
Result<std::vector<std::string>> scan_changes(const std::string& previous_json,
                                              const std::vector<HostRecord>& now);
