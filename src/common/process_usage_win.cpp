#include <windows.h>
// after windows.h
#include <psapi.h>

#include "common/os_error.h"
#include "common/process_usage.h"

namespace {

// 100-nanosecond intervals between 1601 and 1970.
constexpr double EPOCH_OFFSET = 116444736000000000.0;

double filetime_count(const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime);
}

Failure windows_failure(const char* call) {
    const DWORD code = GetLastError();
    return Failure{std::string(call) + " failed: " + windows_error_text(code),
                   static_cast<long>(code)};
}

}  // namespace

Result<ProcessUsage> read_process_usage() {
    HANDLE self = GetCurrentProcess();
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(self, &created, &exited, &kernel, &user))
        return windows_failure("GetProcessTimes");
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!K32GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof memory))
        return windows_failure("GetProcessMemoryInfo");
    ProcessUsage usage;
    usage.cpu_seconds = (filetime_count(kernel) + filetime_count(user)) / 1e7;
    usage.resident_bytes = static_cast<double>(memory.WorkingSetSize);
    usage.virtual_bytes = static_cast<double>(memory.PrivateUsage);
    usage.start_time_seconds = (filetime_count(created) - EPOCH_OFFSET) / 1e7;
    if (DWORD handles = 0; GetProcessHandleCount(self, &handles))
        usage.open_fds = static_cast<double>(handles);
    return usage;
}
