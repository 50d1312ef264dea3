#include "metrics/agent_metrics.h"

#include "common/diagnostic_log.h"
#include "metrics/exposition.h"

AgentLoad read_agent_load(CpuLoadMeter& meter) {
    AgentLoad load;
    try {
        load.cpu_percent = meter.percent();
    } catch (...) {
        diag_log().error("agent metrics: the processor load could not be read");
    }
    try {
        load.memory_percent = memory_used_percent();
    } catch (...) {
        diag_log().error("agent metrics: the memory in use could not be read");
    }
    return load;
}

std::string agent_metrics_text(const AgentCounters& counters, const AgentLoad& load) {
    Exposition page;
    page.family("norvane_agent_cpu_percent", "gauge",
                "Processor load of the agent's machine since the previous reading, in percent.");
    if (load.cpu_percent) page.sample("norvane_agent_cpu_percent", *load.cpu_percent);
    page.family("norvane_agent_memory_percent", "gauge",
                "Share of the agent machine's physical memory in use, in percent.");
    if (load.memory_percent) page.sample("norvane_agent_memory_percent", *load.memory_percent);
    page.family("norvane_agent_requests_total", "counter",
                "Requests the agent answered since it started, by command.");
    for (const auto& [command, count] : counters.requests)
        page.sample("norvane_agent_requests_total", {{"cmd", command}}, static_cast<double>(count));
    page.family("norvane_agent_connections_refused_total", "counter",
                "Connections the agent closed unserved since it started, by reason.");
    for (const auto& [reason, count] : counters.refused)
        page.sample("norvane_agent_connections_refused_total", {{"reason", reason}},
                    static_cast<double>(count));
    page.family("norvane_agent_handlers_active", "gauge", "Connections being served now.");
    page.sample("norvane_agent_handlers_active", counters.handlers_active);
    return page.take();
}
