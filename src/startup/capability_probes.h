#pragma once

#include "common/result.h"

// The start-up's probes of what this machine can do (capabilities() then holds their answers).
// Each probe tries the facility for real and answers false on any failure, writing nothing.
bool probe_windows_api();
// Whether shares can be connected here; otherwise the reason.
Status probe_share_mapping();
bool probe_startup_registration();
bool probe_snmp();
bool probe_packet_capture();
bool probe_pdf();
// The credential stores' probes are the credential store's own (core/credential_store.h).
