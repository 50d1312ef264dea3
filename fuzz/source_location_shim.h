// Clang 14 (Debian 12's) cannot build libstdc++ 12's std::source_location, which needs a
// builtin that came with clang 15. The fuzz build only: a stand-in that names no place, so the
// core's diagnostic records compile; they then say nothing of where they were written.
#pragma once
#include <version>
#if !defined(__cpp_lib_source_location) && !__has_builtin(__builtin_source_location)
namespace std {
struct source_location {
    static constexpr source_location current() noexcept { return {}; }
    constexpr const char* file_name() const noexcept { return ""; }
    constexpr const char* function_name() const noexcept { return ""; }
    constexpr unsigned line() const noexcept { return 0; }
    constexpr unsigned column() const noexcept { return 0; }
};
}  // namespace std
#endif
