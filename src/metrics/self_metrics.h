#pragma once

#include <string>

// norvane_build_info{version,platform} 1, for every page a program of Norvane serves.
std::string build_info_text();

// This process as Prometheus' client libraries describe a process: process_cpu_seconds_total,
// process_resident_memory_bytes, process_virtual_memory_bytes, process_start_time_seconds,
// process_open_fds and process_max_fds (where the system tells). Figures the system will not
// give are left out, with the reason in the diagnostic log.
std::string process_metrics_text();
