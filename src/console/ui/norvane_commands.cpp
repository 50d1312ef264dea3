#include <QComboBox>

#include <chrono>

#include "app/norvane.h"
#include "common/diagnostic_log.h"
#include "common/text.h"
#include "console/command_runner.h"
#include "console/terminate_process.h"
#include "discovery/ui/discovery_panel.h"

namespace {
constexpr const char* REPAIR_CHAIN = "ipconfig /flushdns && netsh winsock reset && ipconfig /renew";

bool is_remote_command(const std::string& token) {
    return token == "ping -n 20" || token == "pathping" || token == "tracert -d";
}
}  // namespace

void Norvane::handle_click(const std::string& token) {
    const std::string target = strip(target_entry->currentText().toStdString());
    update_history(target);
    auto run_in_background = [this](std::string command, std::string with_target) {
        start_worker(
            [this, command = std::move(command), with_target = std::move(with_target)] {
                execute_command(command, with_target);
            },
            nullptr, "Command error", "execute_command failed");
    };
    if (token == "SYS_STATS") {
        show_sys_stats();
    } else if (token.rfind("LOCAL:", 0) == 0) {
        run_in_background(token.substr(6), "");
    } else if (token == "FULL_REPAIR") {
        run_in_background(REPAIR_CHAIN, "");
    } else if (is_remote_command(token)) {
        run_in_background(token, target);
    } else if (token == "PORT_SCAN") {
        const auto range = dialogs().input_text("Port Scan", "Range (e.g. 20-1024):", "20-1024");
        if (!range || strip(range->toStdString()).empty()) return;
        port_scan_stop.clear();
        start_worker([this, target, r = range->toStdString()] { run_port_scan(target, r); },
                     &port_scan_thread, "Port scan error", "run_port_scan failed");
    } else if (token == "SSL_AUDIT") {
        start_worker([this, target] { run_ssl_audit(target); }, nullptr, "SSL audit error",
                     "run_ssl_audit failed");
    }
}

void Norvane::execute_command(const std::string& command_text, const std::string& target) {
    RunnerContext ctx{[this](const std::string& line) { update_log(line); }, running,
                      active_process};
    ::execute_command(command_text, target, ctx);
}

void Norvane::stop_task() {
    try {
        if (const auto process = active_process.get()) {
            update_log("Attempting to terminate PID " + std::to_string(process->pid()) + "...");
            terminate_process(process);
            active_process.clear();
            update_log(">>> TERMINATED.");
        }
        if (port_scan_thread.is_alive()) port_scan_stop.set();
        if (discovery_panel->worker().is_alive()) {
            update_log("Stopping discovery scan...");
            discovery_panel->stop();
            discovery_panel->stop_event().set();  // also a worker the panel no longer follows
            if (discovery_panel->worker().join_for(std::chrono::seconds(2)))
                discovery_panel->stop_event().clear();
            update_log("Discovery stopped.");
        }
    } catch (...) {
        diag_log().error("stop_task failed");
        update_log("Stop task error: " + current_exception_message());
    }
}

void Norvane::_terminate_active_process() {
    terminate_process(active_process.get());
    active_process.clear();
}
