#pragma once

namespace platform {

// Lets OS-dependent decisions that need no OS call stay ordinary `if`s that both builds compile.
#ifdef _WIN32
inline constexpr bool is_windows = true;
inline constexpr const char* line_end = "\r\n";
#else
inline constexpr bool is_windows = false;
inline constexpr const char* line_end = "\n";
#endif

}  // namespace platform
