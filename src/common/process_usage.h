#pragma once

#include <optional>

#include "common/result.h"

// What this process uses of the machine, as Prometheus' client libraries report a process.
struct ProcessUsage {
    double cpu_seconds = 0;          // user and system time since the process started
    double resident_bytes = 0;       // physical memory in use (the working set on Windows)
    double virtual_bytes = 0;        // address space (committed private bytes on Windows)
    double start_time_seconds = 0;   // when the process started, seconds since 1970 (UTC)
    std::optional<double> open_fds;  // open descriptors (handles on Windows)
    std::optional<double> max_fds;   // the limit on them, where the system sets one
};

// This process's figures now, or the system's reason when it would not tell.
Result<ProcessUsage> read_process_usage();
