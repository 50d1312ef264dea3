#pragma once

#include <string>

// What this machine can do, fixed once during start-up.
struct Capabilities {
    bool has_windows_api = false;
    bool has_snmp = false;
    bool has_packet_capture = false;
    bool has_pdf = false;
    bool has_os_credential_store = false;
    bool has_fallback_store = false;
};

const Capabilities& capabilities();
// Start-up fixes the flags with this; tests use it to set any flag either way.
void set_capabilities(const Capabilities& caps);

// Each probe tries the facility for real and answers false on any failure, writing nothing.
bool probe_windows_api();
bool probe_snmp();
bool probe_packet_capture();
bool probe_pdf();
bool probe_os_credential_store();
bool probe_fallback_store();

// Sets the SNMP library up once (no MIB files, no config files, no persistent state); later
// calls only report how that went. Start-up does it before any thread runs.
bool init_snmp_library();

// The interface the default route leaves by, or empty when there is none.
std::string default_route_interface();
