#pragma once

#include <string_view>

inline constexpr std::string_view APP_NAME = "Norvane";
inline constexpr std::string_view APP_VERSION = "0.1.0";
inline constexpr std::string_view OWNER_NAME = "Mira Castellan";
inline constexpr std::string_view OWNER_SITE = "https://norvane.example.org";

inline constexpr std::string_view CONFIG_FILE = "network_vault.json";
inline constexpr std::string_view HISTORY_FILE = "target_history.json";
inline constexpr std::string_view LOG_FILE = "norvane.log";
inline constexpr std::string_view CSV_LOG_DIR = "telemetry_logs";
inline constexpr std::string_view REPORTS_DIR = "reports";
// What the scan metrics of each site remember between runs and restarts, one file a site.
inline constexpr std::string_view SCAN_STATE_DIR = "scan_state";
// Networks beyond this machine's own that the window's agent answers, one a line.
inline constexpr std::string_view AGENT_ALLOW_FILE = "agent_allow.txt";

// A public web site that answers on 80 and 443, so the Remote tools have something to reach.
inline constexpr std::string_view DEFAULT_TARGET = "www.wikipedia.org";

// Where the Gemini bridge sends the technician after copying the log.
inline constexpr std::string_view GEMINI_URL = "https://gemini.google.com/app";

inline constexpr double DEFAULT_SAMPLE_INTERVAL = 0.5;
inline constexpr int DEFAULT_BUFFER_LEN = 120;
inline constexpr double SHUTDOWN_JOIN_TIMEOUT = 2.0;

inline constexpr int WINDOW_MARGIN = 80;
inline constexpr int MIN_WINDOW_HEIGHT = 900;
inline constexpr int MIN_WINDOW_WIDTH = 1300;

inline constexpr long long LOG_MAX_BYTES = 1'000'000;
inline constexpr int LOG_BACKUP_COUNT = 3;
