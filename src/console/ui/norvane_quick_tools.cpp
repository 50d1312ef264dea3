#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QUrl>

#include <chrono>
#include <cstdio>

#include "app/norvane.h"
#include "app/output_log.h"
#include "common/diagnostic_log.h"
#include "common/tcp_connect.h"
#include "common/text.h"
#include "console/port_scan.h"
#include "console/ssl_audit.h"
#include "core/constants.h"

namespace {
std::string one_decimal(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}
}  // namespace

void Norvane::web_quick_check() {
    const std::string target = strip(target_entry->currentText().toStdString());
    update_log("\n>>> WEB CHECK: " + target);
    for (int port : {80, 443}) {
        std::string address;
        const auto outcome =
            tcp_connect(target, port, std::chrono::milliseconds(1000), nullptr, &address);
        // The address that answered, when the target is a name (or has more than one address).
        const bool open = outcome && *outcome == ConnectOutcome::Open;
        const std::string used =
            open && address != host_without_brackets(target) ? " (" + address + ")" : "";
        if (outcome)
            update_log("PORT " + std::to_string(port) + ": " + (open ? "OPEN" : "CLOSED") + used);
        else
            update_log("Port check error " + std::to_string(port) + ": " + outcome.error());
    }
}

void Norvane::show_sys_stats() {
    try {
        const double cpu = cpu_meter.percent();
        const double ram = memory_used_percent();
        update_log("\n>>> PC: CPU " + one_decimal(cpu) + "% | RAM " + one_decimal(ram) + "%");
    } catch (...) {
        diag_log().error("show_sys_stats failed");
        update_log("Sys stats error: " + current_exception_message());
    }
}

void Norvane::run_gemini_bridge() {
    try {
        const QString log = output_text ? output_text->toPlainText().trimmed() : QString();
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText("Analyze these network logs:\n\n" + log);
        // Let the clipboard take the text before the browser takes the focus.
        QCoreApplication::processEvents();
    } catch (...) {
        // The browser still opens; the user pastes nothing.
        diag_log().error("run_gemini_bridge: setting the clipboard failed");
    }
    open_url_(QUrl(QString::fromUtf8(GEMINI_URL.data(), GEMINI_URL.size())));
}

void Norvane::run_port_scan(const std::string& target, const std::string& range_text) {
    ::run_port_scan(
        target, range_text, [this](const std::string& line) { update_log(line); }, port_scan_stop,
        running);
}

void Norvane::run_ssl_audit(const std::string& target) {
    ::run_ssl_audit(target, [this](const std::string& line) { update_log(line); });
}
