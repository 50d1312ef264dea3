#pragma once

// Every colour of the program's look, in one place (hexadecimal RGB). Plain text, so core code
// that decides a colour (the topology's rules) shares the constants with the widgets.
namespace palette {

// Buttons and texts with a meaning.
inline constexpr const char* POSITIVE = "#2E7D32";     // start, export, resume
inline constexpr const char* DESTRUCTIVE = "#C0392B";  // stop, close, clear
inline constexpr const char* PAUSE = "#F39C12";
inline constexpr const char* NEUTRAL = "#5D6D7E";
inline constexpr const char* STOP_COMMAND = "#D32F2F";
inline constexpr const char* ASSISTANT = "#6A1B9A";  // the AI bridge
inline constexpr const char* SECONDARY_TEXT = "#9E9E9E";
inline constexpr const char* SECTION_TEXT = "#3B8ED0";
inline constexpr const char* DELETE_ENTRY = "#922B21";  // removes a saved item
inline constexpr const char* CONNECTED = "#2ECC71";     // a live connection
inline constexpr const char* NOTICE = "#E67E22";        // a feature this system lacks

// The terminal look of the output pane and the host lists, and the plots.
inline constexpr const char* TERMINAL_TEXT = "#00FF41";
inline constexpr const char* TERMINAL_BACKGROUND = "#0d0d0d";
inline constexpr const char* PLOT_BACKGROUND = "#1a1a1a";
inline constexpr const char* GRAPH_FRAME = "#111111";

// The dark theme with its blue accent.
inline constexpr const char* ACCENT = "#1F6AA5";
inline constexpr const char* ACCENT_HOVER = "#144870";
inline constexpr const char* WINDOW = "#242424";
inline constexpr const char* BASE = "#1d1e1e";
inline constexpr const char* PANEL = "#2b2b2b";
inline constexpr const char* TAB = "#333333";
inline constexpr const char* TEXT = "#DCE4EE";
inline constexpr const char* DISABLED_TEXT = "#6b6b6b";
inline constexpr const char* BRIGHT_TEXT = "#ffffff";

// The topology: markers by what a host serves, their edges and the spokes.
inline constexpr const char* HOST_WEB = "#2ECC71";
inline constexpr const char* HOST_SSH = "#3498DB";
inline constexpr const char* HOST_OTHER = "#F1C40F";
inline constexpr const char* HOST_NO_PORTS = "#888888";
inline constexpr const char* MARKER_EDGE = "#222222";
inline constexpr const char* SPOKE = "#444444";

}  // namespace palette
