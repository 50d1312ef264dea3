#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The steps of start-up that need no window, in the order start-up runs them.

// Probes the Windows interface group, the SNMP client, packet capture and the PDF writer.
void probe_start_capabilities();

// Opens the diagnostic log in `dir`; says so once on stderr when it cannot be opened.
bool setup_diagnostic_log(const std::filesystem::path& dir = ".");

// Creates the telemetry and reports folders; returns one line per folder that could not be made.
std::vector<std::string> create_working_folders(const std::filesystem::path& dir = ".");

// Probes the Credential Manager, and only without it the fallback secret store.
void probe_credential_stores();
