#pragma once

#include <string>

#include "metrics/site_state.h"

// A site's last completed run as a Prometheus page. For the site: norvane_scan_info (with the
// range as given), norvane_scan_hosts_up, norvane_scan_duration_seconds,
// norvane_scan_last_success_timestamp_seconds and norvane_scan_addresses. For each known host,
// keyed by site and address only: norvane_host_up (1, or 0 for a host seen within the retention
// that the last run did not find), norvane_host_last_seen_timestamp_seconds and norvane_host_info
// (MAC, vendor, name and evidence as labels, value 1); for the hosts up,
// norvane_host_rtt_seconds (where the round trip is known) and norvane_host_port_open. Names
// from devices are made displayable first.
std::string scan_metrics_text(const SiteState& state);
