#pragma once

#include <optional>

#include "agent/agent_server.h"
#include "common/system_metrics.h"

// The machine's figures when the page is made; absent when the system would not tell.
struct MachineFigures {
    std::optional<CpuTimes> cpu;  // since boot, in the system's units
    double cpu_unit_seconds = 0;
    std::optional<MemoryBytes> memory;
};

// The figures now. A reading the system refuses is left out, with its reason in the diagnostic
// log.
MachineFigures read_machine_figures();

// The running agent as a Prometheus page: the machine it runs on
// (norvane_machine_cpu_seconds_total{mode="busy"|"idle"}, norvane_machine_memory_bytes,
// norvane_machine_memory_available_bytes, norvane_machine_memory_used_ratio) and the agent
// (norvane_agent_requests_total{cmd}, norvane_agent_connections_refused_total{reason},
// norvane_agent_handlers_active). Counters, so that any number of scrapers each take the rate
// over the window they choose.
std::string agent_metrics_text(const AgentCounters& counters, const MachineFigures& machine);
