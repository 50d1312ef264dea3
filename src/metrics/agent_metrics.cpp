#include "metrics/agent_metrics.h"

#include "common/diagnostic_log.h"
#include "metrics/exposition.h"

MachineFigures read_machine_figures() {
    MachineFigures figures;
    try {
        figures.cpu = read_cpu_times();
        figures.cpu_unit_seconds = cpu_time_unit_seconds();
    } catch (const std::exception& e) {
        diag_log().error("agent metrics: the processor times could not be read", e.what());
    }
    try {
        figures.memory = read_memory_bytes();
    } catch (const std::exception& e) {
        diag_log().error("agent metrics: the memory in use could not be read", e.what());
    }
    return figures;
}

std::string agent_metrics_text(const AgentCounters& counters, const MachineFigures& machine) {
    Exposition page;
    page.family("norvane_machine_cpu_seconds_total", "counter",
                "Processor time of the agent's machine since it started, all processors summed, "
                "busy or idle.");
    if (const auto& cpu = machine.cpu) {
        const double idle = static_cast<double>(cpu->idle) * machine.cpu_unit_seconds;
        const double total = static_cast<double>(cpu->total) * machine.cpu_unit_seconds;
        page.sample("norvane_machine_cpu_seconds_total", {{"mode", "busy"}},
                    total > idle ? total - idle : 0.0);
        page.sample("norvane_machine_cpu_seconds_total", {{"mode", "idle"}}, idle);
    }
    page.family("norvane_machine_memory_bytes", "gauge",
                "Physical memory of the agent's machine, in bytes.");
    page.family("norvane_machine_memory_available_bytes", "gauge",
                "Physical memory of the agent's machine available to programs, in bytes.");
    page.family("norvane_machine_memory_used_ratio", "gauge",
                "Share of the agent machine's physical memory in use, from 0 to 1.");
    if (const auto& memory = machine.memory; memory && memory->total > 0) {
        const double total = static_cast<double>(memory->total);
        const double available = static_cast<double>(std::min(memory->available, memory->total));
        page.sample("norvane_machine_memory_bytes", total);
        page.sample("norvane_machine_memory_available_bytes", available);
        page.sample("norvane_machine_memory_used_ratio", (total - available) / total);
    }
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
