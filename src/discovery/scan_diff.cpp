#include "discovery/scan_diff.h"

#include "discovery/scan_compare.h"
#include "discovery/scan_document.h"

Result<std::vector<std::string>> scan_changes(const std::string& previous_json,
                                              const std::vector<HostRecord>& now) {
    const auto before = read_scan_document(previous_json);
    if (!before) return before.failure();
    return change_lines(compare_scans(before->hosts, now));
}
