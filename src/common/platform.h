#pragma once

namespace platform {

enum class Os { Windows, Posix };

// Lets OS-dependent decisions that need no OS call stay ordinary `if`s that both builds compile.
#ifdef _WIN32
inline constexpr bool is_windows = true;
inline constexpr Os current_os = Os::Windows;
inline constexpr const char* line_end = "\r\n";
#else
inline constexpr bool is_windows = false;
inline constexpr Os current_os = Os::Posix;
inline constexpr const char* line_end = "\n";
#endif

}  // namespace platform
