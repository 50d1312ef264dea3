#pragma once

#include <string>

#include "discovery/completed_scan.h"

// The scan as a Prometheus page: norvane_scan_hosts_up, norvane_scan_duration_seconds,
// norvane_scan_last_success_timestamp_seconds and norvane_scan_addresses for the range;
// norvane_host_up (with the MAC, vendor, name and evidence as labels),
// norvane_host_rtt_seconds (hosts whose round trip is known) and norvane_host_port_open for
// each host. Names from devices are made displayable first.
std::string scan_metrics_text(const CompletedScan& run);
