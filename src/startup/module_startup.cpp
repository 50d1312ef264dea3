#include "startup/module_startup.h"

#include <exception>
#include <functional>
#include <iostream>
#include <system_error>

#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "startup/capability_probes.h"

// A probe that throws answers "no", and why is kept with the flags: the start-up probes run
// before the diagnostic log is open (report_probe_failures writes it there).
bool guarded_probe(Capabilities& caps, std::string_view feature,
                   const std::function<bool()>& probe) {
    std::erase_if(caps.probe_failures,
                  [feature](const ProbeFailure& failed) { return failed.feature == feature; });
    try {
        return probe();
    } catch (...) {
        caps.probe_failures.push_back({std::string(feature), current_exception_message()});
        return false;
    }
}

void probe_start_capabilities() {
    Capabilities caps = capabilities();
    caps.has_windows_api = guarded_probe(caps, "The Windows interfaces", probe_windows_api);
    caps.share_mapping_missing.clear();
    const std::string_view share_mapping = "Share mapping";
    caps.has_share_mapping = guarded_probe(caps, share_mapping, [&caps] {
        const Status mapping = probe_share_mapping();
        caps.share_mapping_missing = mapping ? "" : mapping.error();
        return mapping.ok();
    });
    if (!caps.probe_failures.empty() && caps.probe_failures.back().feature == share_mapping)
        caps.share_mapping_missing = "probing it failed: " + caps.probe_failures.back().reason;
    caps.has_startup_registration =
        guarded_probe(caps, "Start-up registration", probe_startup_registration);
    caps.has_snmp = guarded_probe(caps, "The SNMP client", probe_snmp);
    caps.has_packet_capture = guarded_probe(caps, "Packet capture", probe_packet_capture);
    caps.has_pdf = guarded_probe(caps, "The PDF writer", probe_pdf);
    set_capabilities(caps);
}

std::vector<std::string> report_probe_failures() {
    std::vector<std::string> lines;
    for (const ProbeFailure& failed : capabilities().probe_failures) {
        diag_log().error("start-up probe failed: " + failed.feature + " is off for this run",
                         failed.reason);
        lines.push_back(failed.feature + " is off for this run: its start-up probe failed (" +
                        failed.reason + ").");
    }
    return lines;
}

Status open_diagnostic_log(const std::filesystem::path& file) {
    std::error_code ec;
    auto path = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec) path = file;
    return diag_log().open(path, LOG_MAX_BYTES, LOG_BACKUP_COUNT);
}

std::optional<std::string> setup_diagnostic_log(const std::filesystem::path& dir) {
    const Status opened = open_diagnostic_log(dir / LOG_FILE);
    if (opened) return std::nullopt;
    const std::string line = "The diagnostic log is off for this run: " + opened.error() + ".";
    std::cerr << APP_NAME << ": " << line << std::endl;
    return line;
}

std::vector<std::string> create_working_folders(const std::filesystem::path& dir) {
    std::vector<std::string> notices;
    for (std::string_view name : {CSV_LOG_DIR, REPORTS_DIR}) {
        std::error_code ec;
        const auto folder = dir / name;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder)) {
            notices.push_back(
                "Cannot create folder '" + std::string(name) + "': " +
                (ec ? ec.message() : std::string("a file of that name is in the way")) + ".");
        }
    }
    return notices;
}

void probe_credential_stores() {
    Capabilities caps = capabilities();
    caps.has_os_credential_store =
        guarded_probe(caps, "The Credential Manager", probe_os_credential_store);
    caps.has_fallback_store = !caps.has_os_credential_store &&
                              guarded_probe(caps, "The Secret Service", probe_fallback_store);
    set_capabilities(caps);
}
