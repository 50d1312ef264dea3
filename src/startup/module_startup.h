#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/capabilities.h"

// The steps of start-up that need no window, in the order start-up runs them.

// Probes the Windows interface group, the SNMP client, packet capture and the PDF writer.
void probe_start_capabilities();

// Opens the diagnostic log in `dir`. When it cannot be opened, says so once on stderr and
// returns the same line for the output log, which is the only place a desktop user looks.
std::optional<std::string> setup_diagnostic_log(const std::filesystem::path& dir = ".");
// Opens the diagnostic log at `file` (made absolute) with the program's rotation; the reason
// when it cannot be opened.
Status open_diagnostic_log(const std::filesystem::path& file);

// Creates the telemetry and reports folders; returns one line per folder that could not be made.
std::vector<std::string> create_working_folders(const std::filesystem::path& dir = ".");

// Probes the Credential Manager, and only without it the fallback secret store.
void probe_credential_stores();

// Runs one start-up probe: a probe that throws answers "no" and leaves its reason in
// `caps.probe_failures` under `feature` (an earlier failure of the same feature goes).
bool guarded_probe(Capabilities& caps, std::string_view feature,
                   const std::function<bool()>& probe);

// One error record for each probe above that failed outright (a probe that threw: its feature
// is off), and the line that tells the user; call once the diagnostic log is open.
std::vector<std::string> report_probe_failures();
