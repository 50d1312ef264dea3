#pragma once

#include <string>
#include <vector>

// What this machine can do, fixed once during start-up.
// A start-up probe that failed outright (it threw) instead of answering: its feature is off for
// this run, and `reason` says why.
struct ProbeFailure {
    std::string feature;  // "The SNMP client"
    std::string reason;
};

struct Capabilities {
    bool has_windows_api = false;
    // Connecting network shares: Windows' networking interfaces, or GVfs on Linux. When false,
    // `share_mapping_missing` says why ("the Windows networking extension is missing on this
    // system").
    bool has_share_mapping = false;
    std::string share_mapping_missing;
    // Starting at logon: the current user's Run key on Windows, an XDG autostart entry on Linux.
    bool has_startup_registration = false;
    bool has_snmp = false;
    bool has_packet_capture = false;
    bool has_pdf = false;
    bool has_os_credential_store = false;
    bool has_fallback_store = false;
    std::vector<ProbeFailure> probe_failures;  // in the order the probes ran
};

const Capabilities& capabilities();
// Start-up fixes the flags with this; tests use it to set any flag either way.
void set_capabilities(const Capabilities& caps);
