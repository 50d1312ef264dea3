#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/host_record.h"
#include "discovery/scan_json.h"

// A scan read back from its JSON document (as --json and the window's Save Scan write it).
struct ScanDocument {
    ScanSummary summary;  // started and ended stay at the epoch when the document lacks them
    std::vector<HostRecord> hosts;
};

// Reads a scan document: each host needs its "ip"; the other fields are taken when present
// (documents of earlier versions lack the names), a null "ports" is a host not probed. Fails
// with "not a scan document: {why}".
Result<ScanDocument> read_scan_document(const std::string& text);
