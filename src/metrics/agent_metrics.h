#pragma once

#include <optional>
#include <string>

#include "agent/agent_server.h"
#include "common/system_metrics.h"

// The machine's load when the page is made; absent when the system would not tell.
struct AgentLoad {
    std::optional<double> cpu_percent;
    std::optional<double> memory_percent;
};

// The load now: the processor's since the meter's previous reading. A reading the system
// refuses is left out, with its reason in the diagnostic log.
AgentLoad read_agent_load(CpuLoadMeter& meter);

// The running agent as a Prometheus page: norvane_agent_cpu_percent,
// norvane_agent_memory_percent, norvane_agent_requests_total{cmd},
// norvane_agent_connections_refused_total{reason} and norvane_agent_handlers_active.
std::string agent_metrics_text(const AgentCounters& counters, const AgentLoad& load);
