#include "startup/module_startup.h"

#include <exception>
#include <iostream>
#include <system_error>

#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "startup/capability_probes.h"

namespace {
bool guarded(bool (*probe)()) {
    try {
        return probe();
    } catch (...) {
        return false;
    }
}
}  // namespace

void probe_start_capabilities() {
    Capabilities caps = capabilities();
    caps.has_windows_api = guarded(probe_windows_api);
    try {
        const Status mapping = probe_share_mapping();
        caps.has_share_mapping = static_cast<bool>(mapping);
        caps.share_mapping_missing = mapping ? "" : mapping.error();
    } catch (const std::exception& e) {
        caps.share_mapping_missing = std::string("probing it failed: ") + e.what();
    }
    caps.has_startup_registration = guarded(probe_startup_registration);
    caps.has_snmp = guarded(probe_snmp);
    caps.has_packet_capture = guarded(probe_packet_capture);
    caps.has_pdf = guarded(probe_pdf);
    set_capabilities(caps);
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
    caps.has_os_credential_store = guarded(probe_os_credential_store);
    caps.has_fallback_store = !caps.has_os_credential_store && guarded(probe_fallback_store);
    set_capabilities(caps);
}
